/*
 * Tests KRAudioVisualizer's level rings: pushed samples are grouped into runs of samplesPerBlock,
 * and each finished run is stored as its min/max range at the next index of a per-channel ring of
 * bufferSize entries. Path building starts from the entry after the newest, and painting maps
 * levels to rows of the component. The ScopeFeed tests attach views to RegulatorNode signal feeds,
 * whose use_count shows who still holds a share: defaults come back on detach, either side may be
 * destroyed first, and views may come and go while another thread runs the unit's processing.
 */
#include <gtest/gtest.h>

#include "kit/KRAudioVisualizer.h"
#include "units/modulation/RegulatorNode.h"

#include <thread>

namespace
{
// A one-channel buffer holding count copies of value, pushed in a single call.
void push (KRAudioVisualizer& view, float value, int count)
{
    juce::AudioBuffer<float> b (1, count);
    juce::FloatVectorOperations::fill (b.getWritePointer (0), value, count);
    view.pushBuffer (b);
}

// Rows of column x where the trace left colour.
std::vector<int> paintedRows (KRAudioVisualizer& view, int x)
{
    // paint is called directly on a cleared ARGB image; the Graphics scope closes before any pixel
    // is read.
    juce::Image image (juce::Image::ARGB, view.getWidth(), view.getHeight(), true);
    {
        juce::Graphics g (image);
        view.paint (g);
    }
    std::vector<int> rows;
    for (int y = 0; y < image.getHeight(); ++y)
        if (image.getPixelAt (x, y).getAlpha() > 128)
            rows.push_back (y);
    return rows;
}
} // namespace

// A fresh view reports these defaults; the setters called without arguments then switch to 512
// entries and runs of 128.
TEST (KRAudioVisualizer, Construction)
{
    KRAudioVisualizer view;
    EXPECT_EQ (view.getNumChannels(), 1);
    EXPECT_EQ (view.getBufferSize(), 1024);
    EXPECT_EQ (view.getSamplesPerBlock(), 256);
    EXPECT_EQ (view.getWaveformColour(), juce::Colour (0xff2f2f2f));
    EXPECT_TRUE (view.isSignalActive());
    EXPECT_TRUE (view.isShowingOwnFeed());

    view.setBufferSize();
    view.setSamplesPerBlock();
    EXPECT_EQ (view.getBufferSize(), 512);
    EXPECT_EQ (view.getSamplesPerBlock(), 128);
}

TEST (KRAudioVisualizer, RunsBecomeRangesInTheRing)
{
    KRAudioVisualizer view;
    view.setBufferSize();
    view.setSamplesPerBlock();

    // The first sample completes the empty run at once.
    push (view, 0.5f, 1);
    EXPECT_EQ (view.getNewestIndex (0), 1);
    EXPECT_EQ (view.getLevel (0, 1), juce::Range<float> (0.0f, 0.0f));

    // 128 samples of 0.5 are stored when the sample after them arrives.
    push (view, 0.5f, 127);
    EXPECT_EQ (view.getNewestIndex (0), 1);
    push (view, -0.2f, 1);
    EXPECT_EQ (view.getNewestIndex (0), 2);
    EXPECT_EQ (view.getLevel (0, 2), juce::Range<float> (0.5f, 0.5f));

    push (view, 0.7f, 127);
    // The -0.2 and the 127 samples of 0.7 make the next 128-sample run, closed here at index 3.
    push (view, 0.0f, 1);
    EXPECT_EQ (view.getLevel (0, 3), juce::Range<float> (-0.2f, 0.7f));

    // 512 entries: the newest index wraps to 0.
    push (view, 0.1f, 128 * (512 - 3) - 1);
    EXPECT_EQ (view.getNewestIndex (0), 511);
    push (view, 0.1f, 1);
    // One more sample closes run 512, which wraps to index 0; that run holds only 0.1 because the
    // 0.0 went into the run at index 4.
    EXPECT_EQ (view.getNewestIndex (0), 0);
    EXPECT_EQ (view.getLevel (0, 0), juce::Range<float> (0.1f, 0.1f));
}

TEST (KRAudioVisualizer, FeedsOnlyTheRingsItHas)
{
    juce::AudioBuffer<float> b (2, 20);
    juce::FloatVectorOperations::fill (b.getWritePointer (0), 0.25f, 20);
    juce::FloatVectorOperations::fill (b.getWritePointer (1), -0.75f, 20);

    for (int rings : {1, 2})
    {
        KRAudioVisualizer view;
        view.setNumChannels (rings);
        // With runs of 4, entry 1 is the empty start and entry 2 holds samples 0 to 3.
        view.setSamplesPerBlock (4);
        view.pushBuffer (b);
        EXPECT_EQ (view.getNumChannels(), rings);
        EXPECT_EQ (view.getLevel (0, 2), juce::Range<float> (0.25f, 0.25f));
        // A one-ring view ignores the buffer's second channel, and reading ring 1 then gives an
        // empty Range.
        EXPECT_EQ (view.getLevel (1, 2), rings == 2 ? juce::Range<float> (-0.75f, -0.75f) : juce::Range<float>());
    }
}

TEST (KRAudioVisualizer, PathRunsFromTheOldestEntry)
{
    KRAudioVisualizer view;
    std::vector<juce::Range<float>> levels;
    for (int i = 0; i < 8; ++i)
        levels.push_back ({-1.0f, (float) i / 10.0f});

    juce::Path path;
    // Eight entries with the newest at 3; each range runs from -1 up to i / 10.
    view.getChannelAsPath (path, levels.data(), 8, 3);
    juce::Path::Iterator it (path);
    std::vector<juce::Point<float>> points;
    while (it.next())
        points.push_back ({it.x1, it.y1});
    ASSERT_EQ (points.size(), 2u); // every fourth entry
    // After entry 4 the next fourth entry wraps to 0; only the top of each range appears, negated,
    // as y.
    EXPECT_EQ (points[0], juce::Point<float> (0.0f, -0.4f)); // entry 4, after the newest (3)
    EXPECT_EQ (points[1], juce::Point<float> (4.0f, -0.0f));
}

TEST (KRAudioVisualizer, TraceHeightFollowsTheLevel)
{
    struct Case
    {
        float level;
        int lowestRow, highestRow;
    };
    // In a 40-row view a level of 1 lands at rows 0 to 1, 0 in the middle at 19 to 20 and -1 at
    // rows 38 to 39.
    for (auto c : {Case {1.0f, 0, 1}, Case {0.0f, 19, 20}, Case {-1.0f, 38, 39}})
    {
        KRAudioVisualizer view;
        view.setSize (100, 40);
        view.setBufferSize (64);
        view.setSamplesPerBlock (1);
        // With a 64-entry ring and runs of one sample, 200 samples fill every entry with the
        // level.
        push (view, c.level, 200);

        const auto rows = paintedRows (view, 50);
        ASSERT_FALSE (rows.empty()) << c.level;
        EXPECT_GE (rows.front(), c.lowestRow) << c.level;
        EXPECT_LE (rows.back(), c.highestRow) << c.level;
    }
}

//==============================================================================
TEST (ScopeFeed, AViewShowsOneUnitsFeedAtATime)
{
    RegulatorNode a (nullptr, {}), b (nullptr, {});
    KRAudioVisualizer view;
    ASSERT_NE (a.getSignalFeed(), nullptr);
    // Each unit owns its own feed, so two units never share one.
    EXPECT_NE (a.getSignalFeed(), b.getSignalFeed());

    view.showFeed (a.getSignalFeed());
    EXPECT_EQ (view.getFeed(), a.getSignalFeed());
    EXPECT_FALSE (view.isShowingOwnFeed());
    // Showing a unit's feed switches the view to 512 entries of 128 samples; showing nullptr
    // returns to its own feed and the 1024 default.
    EXPECT_EQ (view.getBufferSize(), 512);
    EXPECT_EQ (view.getSamplesPerBlock(), 128);

    view.showFeed (b.getSignalFeed());
    EXPECT_EQ (view.getFeed(), b.getSignalFeed());

    view.showFeed (nullptr);
    EXPECT_TRUE (view.isShowingOwnFeed());
    EXPECT_EQ (view.getBufferSize(), 1024);
}

TEST (ScopeFeed, EitherSideMayGoFirst)
{
    {
        RegulatorNode unit (nullptr, {});
        {
            KRAudioVisualizer view;
            view.showFeed (unit.getSignalFeed());
        }
        // Once the view is gone only the unit's share and this temporary copy remain, so the view
        // let go of its share.
        EXPECT_EQ (unit.getSignalFeed().use_count(), 2) << "the unit's share and this copy";
    }
    {
        KRAudioVisualizer view;
        view.setSize (100, 40);
        {
            RegulatorNode unit (nullptr, {});
            unit.prepare (44100.0, 64, 2);
            juce::AudioBuffer<float> main (2, 64), side (2, 64);
            juce::MidiBuffer midi;
            unit.process (main, side, midi);
            view.showFeed (unit.getSignalFeed());
        }
        // The unit is destroyed first: the view then holds the only share and can still paint from
        // it.
        EXPECT_EQ (view.getFeed().use_count(), 1);
        EXPECT_FALSE (view.isSignalActive()) << "the last value the unit published";
        paintedRows (view, 50); // paints from the feed the unit left behind
    }
}

TEST (ScopeFeed, ViewsComeAndGoWhileTheUnitProcesses)
{
    RegulatorNode unit (nullptr, {});
    unit.prepare (44100.0, 64, 2);

    std::atomic<bool> stop {false};
    // The audio thread runs process in a loop until stop is set, while the main thread keeps
    // attaching views to the same feed.
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> main (2, 64), side (2, 64);
            juce::MidiBuffer midi;
            while (!stop)
                unit.process (main, side, midi);
        });

    for (int i = 0; i < 2000; ++i)
    {
        auto view = std::make_unique<KRAudioVisualizer>();
        view->setSize (40, 20);
        view->showFeed (unit.getSignalFeed());
        // Every fifth view paints and every third detaches before being destroyed, so painting,
        // detaching and destruction all meet a feed being written.
        if (i % 5 == 0)
            paintedRows (*view, 10);
        if (i % 3 == 0)
            view->showFeed (nullptr);
    } // each view is destroyed while the unit may be pushing into its feed

    stop = true;
    audio.join();
    // Back to the unit's share and the temporary copy: none of the 2000 views kept a share.
    EXPECT_EQ (unit.getSignalFeed().use_count(), 2);
}
