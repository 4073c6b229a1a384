/*
 * Exercises KRJack, a widget that shows one NodeIO record of the processor and finds it again by
 * id. The tests cover the widget with no record, connecting and disconnecting through the records
 * with listener notices, the highlight rules while a cable is dragged, the artwork frame it
 * paints, and how drags are handed to a DragHandler found up the parent chain. Later tests check
 * that widgets survive a registry rebuild and read the display value from the output end. The
 * Surface helper finds widgets by id for the jacks and logs every drag it receives.
 */
#include <gtest/gtest.h>

#include "KitTestSupport.h"
#include "TestSupport.h"
#include "kit/KRJack.h"
#include "kit/artwork/Artwork.h"

#include <functional>

namespace
{
// An LFO (modulation outputs) and a Sweep (modulation inputs) on a board.
struct JackTest : ::testing::Test
{
    // A fatal assertion here stops the test body, so the helpers below never dereference a null
    // unit.
    void SetUp() override
    {
        lfo = placeUnit (p, "LFO", 0);
        sweep = placeUnit (p, "Sweep", 2);
        ASSERT_TRUE (lfo && sweep);
    }

    // The records are looked up afresh on each call: a routing rebuild frees them, so a kept
    // pointer could dangle.
    NodeIO* lfoOut (const char* name = "normalRate") { return jackOf (p, *lfo, name); }
    NodeIO* sweepIn (const char* name = "cutoff") { return jackOf (p, *sweep, name); }

    PlexionAudioProcessor p;
    NodeBase* lfo = nullptr;
    NodeBase* sweep = nullptr;
};

struct Events : KRJack::Listener
{
    void jackConnected (KRJack* input, KRJack* source) override
    {
        // Both ids are logged, so a test can check which input was joined to which source.
        log.add ("connected " + input->getId() + " " + source->getId());
    }
    void jackDisconnected (KRJack* jack) override { log.add ("disconnected " + jack->getId()); }
    juce::StringArray log;
};

// A board stand-in: a component that takes cable drags.
struct Surface : juce::Component, KRJack::DragHandler
{
    KRJack* unplugForDrag (KRJack& jack) override
    {
        // The far end is read before disconnecting, because afterwards it can no longer be found.
        auto* farEnd = jack.getConnectedJack();
        if (farEnd != nullptr)
        {
            log.add ("unplug");
            jack.disconnect();
        }
        // Null for an unpatched jack, which then drags a new cable from itself.
        return farEnd;
    }
    void handleJackDrag (KRJack& cableEnd, juce::Point<int> position, bool released) override
    {
        // Every event is kept with its cable end, so tests can check which jack carried each part
        // of the drag.
        ends.push_back (&cableEnd);
        log.add (position.toString() + (released ? " released" : ""));
    }
    // Any jack widget inside the surface.
    KRJack* findJackWidget (const juce::String& jackId) const override
    {
        // A std::function, because the lambda calls itself. The search is depth first and returns
        // the first widget whose id matches.
        std::function<KRJack*(const juce::Component&)> find = [&] (const juce::Component& c) -> KRJack*
        {
            for (auto* child : c.getChildren())
            {
                if (auto* jack = dynamic_cast<KRJack*> (child); jack != nullptr && jack->getId() == jackId)
                    return jack;
                if (auto* found = find (*child))
                    return found;
            }
            return nullptr;
        };
        return find (*this);
    }
    juce::StringArray log;
    std::vector<KRJack*> ends;
};
} // namespace

TEST_F (JackTest, FindsItsRecordByIdAndItsFarEndThroughTheHandler)
{
    Surface surface;
    KRJack jack;
    surface.addAndMakeVisible (jack);
    // A widget with no record has an empty id and is neither input nor audio.
    EXPECT_EQ (jack.getId(), "");
    EXPECT_FALSE (jack.isInput());
    EXPECT_FALSE (jack.isAudio());
    EXPECT_EQ (jack.getConnectedJack(), nullptr);
    EXPECT_FALSE (jack.getSourceDisplayValue().has_value());

    jack.setNodeIO (sweepIn());
    EXPECT_EQ (jack.getNodeIO(), sweepIn());
    EXPECT_EQ (jack.getId(), sweepIn()->getIdString());
    // The id is the record's id string, 32 characters long.
    EXPECT_EQ (jack.getId().length(), 32);
    EXPECT_TRUE (jack.isInput());

    {
        KRJack out;
        surface.addAndMakeVisible (out);
        out.setNodeIO (lfoOut());
        EXPECT_FALSE (out.isInput());
        jack.connect (out);
        EXPECT_EQ (jack.getConnectedJack(), &out);
        EXPECT_EQ (out.getConnectedJack(), &jack);
    }
    // The far end is found by id through the handler, so destroying its widget makes the lookup
    // return null.
    EXPECT_EQ (jack.getConnectedJack(), nullptr) << "the far end's widget went";
    // The cable is kept in the records, so the input is still patched.
    EXPECT_TRUE (jack.isPatched()) << "the cable did not";

    jack.setNodeIO (nullptr);
    EXPECT_EQ (jack.getNodeIO(), nullptr);
    EXPECT_EQ (jack.getId(), "");
}

TEST_F (JackTest, HighlightTruthTable)
{
    KRJack in, otherIn, out, otherOut, patchedIn, audioIn, unlinked;
    in.setNodeIO (sweepIn ("cutoff"));
    otherIn.setNodeIO (sweepIn ("q"));
    out.setNodeIO (lfoOut ("normalRate"));
    otherOut.setNodeIO (lfoOut ("halfRate"));
    patchedIn.setNodeIO (sweepIn ("drive"));
    // Patched through the records alone, without either widget, so patchedIn starts with a cable.
    patchCable (*lfoOut ("doubleRate"), *sweepIn ("drive"));

    // An input made an audio one, on another unit of the board.
    auto* audioRecord = jackOf (p, *placeUnit (p, "Gain", 5), "gain");
    ASSERT_NE (audioRecord, nullptr);
    // An audio input must not take a modulation output; see the fifth case below.
    audioRecord->setAudio (true);
    audioIn.setNodeIO (audioRecord);

    struct Case
    {
        const char* what;
        KRJack& jack;
        KRJack& dragged;
        bool compatible;
    };
    const Case cases[] = {
        {"input takes a modulation output", in, out, true},
        {"output takes a modulation input", out, in, true},
        {"two inputs", in, otherIn, false},
        {"two outputs", out, otherOut, false},
        {"audio input and modulation output", audioIn, out, false},
        {"an input that is already patched", patchedIn, otherOut, false},
        {"a jack without a record", unlinked, out, false},
        {"a dragged jack without a record", in, unlinked, false},
    };
    for (const auto& c : cases)
    {
        // Each case starts unhighlighted, so a stale highlight from an earlier case cannot pass
        // the checks.
        c.jack.clearHighlight();
        EXPECT_EQ (c.jack.highlightIfCompatible (c.dragged, true), c.compatible) << c.what;
        EXPECT_EQ (c.jack.isHighlighted(), c.compatible) << c.what;

        // Not under the pointer: never true, so a release finds no jack here.
        EXPECT_FALSE (c.jack.highlightIfCompatible (c.dragged, false)) << c.what;
        // For a compatible pair, the call with false also clears the highlight set just above.
        EXPECT_FALSE (c.jack.isHighlighted()) << c.what;
    }

    // An incompatible call leaves the highlight as it was.
    in.highlightIfCompatible (out, true);
    // The pair is incompatible, so the highlight from the line above is kept.
    EXPECT_FALSE (in.highlightIfCompatible (otherIn, false));
    EXPECT_TRUE (in.isHighlighted());
}

TEST_F (JackTest, PaintsTheLitFrameWhileHighlighted)
{
    KRJack in, out;
    in.setNodeIO (sweepIn());
    out.setNodeIO (lfoOut());
    in.setBounds (0, 0, 32, 32);

    // The strip holds 32 x 32 frames stacked down the image: index 0 is the plain frame and index
    // 1 the lit one.
    const auto& strip = getArtwork (AssetId::jack);
    auto frame = [&] (int index) { return strip.getClippedImage ({0, 32 * index, 32, 32}); };
    auto same = [] (const juce::Image& a, const juce::Image& b)
    {
        // Every pixel must match exactly, so any scaling or blending fails the comparison.
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;
        return true;
    };

    EXPECT_FALSE (in.showsLitFrame());
    EXPECT_TRUE (same (paintToImage (in), frame (0)));
    in.highlightIfCompatible (out, true);
    EXPECT_TRUE (in.showsLitFrame());
    EXPECT_TRUE (same (paintToImage (in), frame (1)));
    in.clearHighlight();
    EXPECT_FALSE (in.showsLitFrame());

    // A smaller widget shows the top-left part of the frame.
    in.setBounds (0, 0, 20, 12);
    // The paint is clipped to the widget's bounds, not scaled to fit them.
    EXPECT_EQ (paintToImage (in).getWidth(), 20);
}

TEST_F (JackTest, ConnectAndDisconnectTellTheListeners)
{
    Surface surface; // finds the far end's widget
    KRJack in, out, stray;
    surface.addAndMakeVisible (in);
    surface.addAndMakeVisible (out);
    Events inEvents, outEvents;
    in.setNodeIO (sweepIn());
    out.setNodeIO (lfoOut());
    in.setListener (&inEvents);
    out.setListener (&outEvents);

    // stray has no record.
    in.connect (stray); // no record: nothing happens, nobody is told
    EXPECT_TRUE (inEvents.log.isEmpty());

    in.connect (out);
    // Connecting writes the cable into the input's record, which now names the output's record.
    EXPECT_EQ (sweepIn()->getConnected(), lfoOut());
    EXPECT_EQ (inEvents.log.joinIntoString (","), "connected " + in.getId() + " " + out.getId());

    in.disconnect();
    EXPECT_EQ (sweepIn()->getConnected(), nullptr);
    // Disconnecting tells the output's widget once, found by id through the surface.
    EXPECT_EQ (outEvents.log.joinIntoString (","), "disconnected " + out.getId());
    // Entry 0 is the connect notice, so the disconnect notice is entry 1.
    EXPECT_EQ (inEvents.log[1], "disconnected " + in.getId());

    // Calling it directly tells only this jack's listener, so the output's log grows from 1 to 2.
    out.notifyDisconnected();
    EXPECT_EQ (outEvents.log.size(), 2);

    // Unpatching from the input end tells the output's widget first.
    struct Order : KRJack::Listener
    {
        juce::StringArray* log;
        juce::String name;
        void jackConnected (KRJack*, KRJack*) override {}
        void jackDisconnected (KRJack*) override { log->add (name); }
    };
    juce::StringArray log;
    Order outListener, inListener;
    // Both listeners share one log, so the order of notices across the two jacks can be seen.
    outListener.log = inListener.log = &log;
    outListener.name = "out";
    inListener.name = "in";
    out.setListener (&outListener);
    in.setListener (&inListener);
    in.connect (out);
    in.disconnect();
    EXPECT_EQ (log.joinIntoString (","), "out,in");
    in.disconnect(); // a second time tells nobody
    EXPECT_EQ (log.size(), 2);
}

TEST_F (JackTest, DragsAreHandedToTheHandler)
{
    Surface surface;
    juce::Component panel;
    // The panel sits inside the surface at (100, 50) and the input at (10, 20) inside the panel.
    surface.setBounds (0, 0, 400, 300);
    panel.setBounds (100, 50, 200, 200);
    surface.addAndMakeVisible (panel);
    KRJack in, out;
    panel.addAndMakeVisible (in);
    panel.addAndMakeVisible (out);
    in.setBounds (10, 20, 32, 32);
    out.setBounds (60, 20, 32, 32);
    in.setNodeIO (sweepIn());
    out.setNodeIO (lfoOut());
    // No handler was set, so the jack searches its parents and stops at the first DragHandler, the
    // surface.
    EXPECT_EQ (in.findDragHandler(), &surface) << "found up the parent chain";

    // From an unpatched jack: a new cable from this jack, positions in the
    // handler's coordinates.
    in.mouseDrag (mouseEvent (in, {5, 6}, {1, 1}));
    in.mouseUp (mouseEvent (in, {7, 8}, {1, 1}));
    EXPECT_EQ (surface.log.joinIntoString (","), "115, 76,117, 78 released");
    // The drag and the release both carry the input as the cable end, because nothing was
    // unplugged.
    EXPECT_EQ (surface.ends, (std::vector<KRJack*> {&in, &in}));

    // From a patched input: unplugged at the first event, then carried on
    // from the output at the far end.
    in.connect (out);
    surface.log.clear();
    surface.ends.clear();
    in.mouseDrag (mouseEvent (in, {5, 6}, {1, 1}));
    in.mouseDrag (mouseEvent (in, {9, 9}, {1, 1}));
    in.mouseUp (mouseEvent (in, {9, 9}, {1, 1}));
    // The unplug is logged once, at the first drag event. Every later event, the release included,
    // is carried by the output.
    EXPECT_EQ (surface.log.joinIntoString (","), "unplug,115, 76,119, 79,119, 79 released");
    EXPECT_EQ (surface.ends, (std::vector<KRJack*> {&out, &out, &out}));
    // The unplug removed the cable from the records.
    EXPECT_EQ (sweepIn()->getConnected(), nullptr);

    // The next drag starts afresh from this jack.
    surface.ends.clear();
    // A release with no drag before it still hands over the jack itself, so the previous drag left
    // no far end behind.
    in.mouseUp (mouseEvent (in, {9, 9}, {1, 1}));
    EXPECT_EQ (surface.ends, (std::vector<KRJack*> {&in}));

    // A handler set explicitly wins; an inert jack hands nothing over.
    Surface other;
    // The explicit handler is used instead of the surface found by the parent search.
    in.setDragHandler (&other);
    in.mouseDrag (mouseEvent (in, {5, 6}, {1, 1}));
    EXPECT_EQ (other.ends.size(), 1u);
    in.setNodeIO (nullptr);
    // With no record the jack hands over nothing, so the count stays at 1.
    in.mouseDrag (mouseEvent (in, {5, 6}, {1, 1}));
    in.mouseUp (mouseEvent (in, {5, 6}, {1, 1}));
    EXPECT_EQ (other.ends.size(), 1u);
}

TEST_F (JackTest, OutlivesTheRecordsItShows)
{
    // The widgets outlive the records a routing rebuild frees: they find the
    // new records by id.
    auto in = std::make_unique<KRJack>();
    KRJack out;
    in->setNodeIO (sweepIn());
    out.setNodeIO (lfoOut());
    patchCable (*lfoOut(), *sweepIn());

    placeUnit (p, "Gain", 10); // rebuilds the registry: the old records are freed
    // The widget returns the new record that matches its id, not the freed one.
    EXPECT_EQ (in->getNodeIO(), sweepIn());
    EXPECT_EQ (out.getNodeIO(), lfoOut());
    // The cable survives the rebuild, because the new records still name each other.
    EXPECT_TRUE (in->isPatched());

    // Showing no jack, it is inert.
    in->setNodeIO (nullptr);
    EXPECT_EQ (in->getId(), "");
    EXPECT_FALSE (in->isInput());
    EXPECT_FALSE (in->isPatched());
    EXPECT_EQ (in->getConnectedJack(), nullptr);
    EXPECT_FALSE (in->getSourceDisplayValue().has_value());
    EXPECT_FALSE (out.highlightIfCompatible (*in, true));

    p.removeNode (0); // the output's unit goes
    // The id no longer resolves, so the widget shows no record and gives no value.
    EXPECT_EQ (out.getNodeIO(), nullptr);
    EXPECT_FALSE (out.getSourceDisplayValue().has_value());
    in.reset();
}

TEST_F (JackTest, SourceDisplayValueComesFromTheOutputEnd)
{
    KRJack in, out;
    in.setNodeIO (sweepIn());
    out.setNodeIO (lfoOut());
    EXPECT_FALSE (in.getSourceDisplayValue().has_value()) << "unpatched";

    in.connect (out);
    // A few blocks are run so the LFO output publishes a display value.
    p.prepareToPlay (48000.0, 64);
    runSilentBlocks (p, 4, 64);
    ASSERT_TRUE (in.getSourceDisplayValue().has_value());
    // The input's value is read from the output at the far end, so both widgets report the same
    // value.
    EXPECT_EQ (*in.getSourceDisplayValue(), lfoOut()->getDisplayValue());
    EXPECT_EQ (*out.getSourceDisplayValue(), lfoOut()->getDisplayValue());
    // A nonzero value, so the equalities above cannot pass with both sides left at zero.
    EXPECT_NE (lfoOut()->getDisplayValue(), 0.0f);
}
