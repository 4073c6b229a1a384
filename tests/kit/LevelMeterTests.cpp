#include <gtest/gtest.h>

#include "KitTestSupport.h"
#include "kit/LevelMeter.h"

namespace
{
const juce::Colour off (0xff555555), green (0xff90ee90), yellow (0xffffff00), red (0xffff0000);

// Sets a level exactly: the smoothing rises at once to a higher level, and
// after enough updates falls to a lower one.
void settle (LevelMeter& meter, float left, float right = -100.0f)
{
    for (int i = 0; i < 400; ++i)
        meter.setLevels (left, right, false, false);
}
} // namespace

TEST (LevelMeter, VerticalGeometry)
{
    LevelMeter meter (false);
    meter.setColumnGap (3.0f);
    meter.setSize (30, 200);
    EXPECT_EQ (meter.getSegmentHeight(), 10);
    EXPECT_EQ (meter.getSegmentWidth(), 14);

    settle (meter, 0.0f, 0.0f);
    const auto image = kittest::paintedImage (meter);
    // Columns at x = 1 and 17, 12 wide; the bottom segment from y 191 to 198.
    for (const auto& [x, lit] : std::vector<std::pair<int, bool>> {
             {0, false}, {1, true}, {12, true}, {13, false}, {16, false}, {17, true}, {28, true}, {29, false}})
    {
        EXPECT_EQ (image.getPixelAt (x, 195).getAlpha() != 0, lit) << x;
    }
    EXPECT_EQ (image.getPixelAt (5, 190).getAlpha(), 0) << "1-px margins between segments";
    EXPECT_EQ (image.getPixelAt (5, 191), green);
    EXPECT_EQ (image.getPixelAt (5, 198), green);
    EXPECT_EQ (image.getPixelAt (5, 199).getAlpha(), 0);
}

TEST (LevelMeter, SegmentColoursByLevel)
{
    struct Case
    {
        bool inverted;
        float level;
        std::vector<std::pair<int, juce::Colour>> segments;
    };
    const Case cases[] = {
        {false, -30.0f, {{0, green}, {10, green}, {11, off}, {19, off}}},
        {false, -3.0f, {{0, green}, {15, green}, {16, yellow}, {19, yellow}}},
        {false, 0.0f, {{15, green}, {16, red}, {19, red}}},
        {false, -100.0f, {{0, off}}},
        {true, 0.0f, {{0, off}, {19, off}}},
        {true, -30.0f, {{10, off}, {11, green}, {19, green}}},
        {true, -50.0f, {{3, off}, {4, yellow}, {5, green}, {19, green}}},
        {true, -60.0f, {{0, off}, {1, red}, {4, red}, {5, green}}},
    };
    for (const auto& c : cases)
    {
        LevelMeter meter (c.inverted);
        for (const auto& [segment, colour] : c.segments)
            EXPECT_EQ (meter.segmentColour (c.level, segment), colour)
                << (c.inverted ? "inverted " : "") << c.level << " dB, segment " << segment;
    }
}

TEST (LevelMeter, SmoothingAndGainConversion)
{
    LevelMeter meter (false);
    meter.setLevels (1.0f, 0.0f, false, true);
    // Inputs 0 dB and -100 dB from 0: a rise almost at once, a fall of a tenth.
    EXPECT_NEAR (meter.getLevel (0), 0.0f, 1.0e-3f);
    EXPECT_NEAR (meter.getLevel (1), -10.0f, 1.0e-3f);
    meter.setLevels (-1.0f, 0.5f, false, true);
    EXPECT_NEAR (meter.getLevel (0), -10.0f, 1.0e-3f) << "a gain below 0 is -100 dB";
    EXPECT_NEAR (meter.getLevel (1), -6.0206f, 1.0e-3f);

    meter.setReleaseFactor (0.5f);
    meter.setLevels (-100.0f, -100.0f, false, false);
    EXPECT_NEAR (meter.getLevel (0), -55.0f, 1.0e-3f);

    LevelMeter inverted (true);
    EXPECT_EQ (inverted.getLevel (0), 0.0f);
    EXPECT_EQ (LevelMeter (false).getLevel (1), -100.0f);
}

TEST (LevelMeter, MonoRepeatsTheFirstChannel)
{
    LevelMeter meter (false);
    meter.setSize (30, 200);
    meter.setLevels (0.0f, -100.0f, true, false);
    const auto image = kittest::paintedImage (meter);
    EXPECT_EQ (image.getPixelAt (5, 5), red);
    EXPECT_EQ (image.getPixelAt (20, 5), red);
}

TEST (LevelMeter, HorizontalGeometry)
{
    LevelMeter meter (false);
    meter.setSize (200, 20);
    meter.setVertical (false);
    EXPECT_EQ (meter.getSegmentWidth(), 10);
    settle (meter, 0.0f, -100.0f);
    const auto image = kittest::paintedImage (meter);
    // Rows 7 high at y = 1 and y = 11; segments 8 wide from x = 1, step 10.
    for (const auto& [y, lit] : std::vector<std::pair<int, bool>> {{0, false}, {1, true}, {7, true}, {8, false}})
        EXPECT_EQ (image.getPixelAt (3, y), lit ? green : juce::Colour()) << y;
    EXPECT_EQ (image.getPixelAt (3, 11), off);
    EXPECT_EQ (image.getPixelAt (3, 17), off);
    EXPECT_EQ (image.getPixelAt (3, 18).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (10, 4).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (11, 4), green);
    EXPECT_EQ (image.getPixelAt (195, 4), red);
}

// No segment fits: too narrow for a column, too low for a segment, or nothing
// at all. The meter then paints nothing, not even at full level.
TEST (LevelMeter, TinyAndEmptySizesPaintNothingBroken)
{
    for (const auto& size :
         {juce::Point<int> (0, 0), juce::Point<int> (1, 1), juce::Point<int> (3, 200), juce::Point<int> (30, 5)})
    {
        LevelMeter meter (false);
        meter.setSize (size.x, size.y);
        meter.setLevels (0.0f, 0.0f, false, false);
        EXPECT_TRUE (kittest::isClear (kittest::paintedImage (meter))) << size.toString();
    }
}

// A meter is updated every 16 ms; it repaints only when a segment changes its
// colour, and at most every 25 ms.
TEST (LevelMeter, RepaintsOnlyWhenASegmentChanges)
{
    LevelMeter meter (false);
    meter.setSize (30, 200);
    meter.setReleaseFactor (1.0f); // falls at once, rises almost at once
    meter.setLevels (-100.0f, -100.0f, false, false);
    const int first = meter.getNumRepaints();
    EXPECT_EQ (first, 1) << "the first update shows the meter";

    // Steady or moving within one segment (-60 dB floor, 3 dB segments).
    for (int i = 0; i < 20; ++i)
        meter.setLevels (-100.0f + 0.01f * (float) i, -100.0f, false, false);
    EXPECT_EQ (meter.getNumRepaints(), first) << "nothing changed colour";

    // A rise that lights segments is shown by an update no sooner than 25 ms
    // after the last repaint.
    EXPECT_TRUE (dispatchUntil (
        [&]
        {
            meter.setLevels (-10.0f, -10.0f, false, false);
            return meter.getNumRepaints() == first + 1;
        }));
    for (int i = 0; i < 5; ++i)
        meter.setLevels (-10.0f, -10.0f, false, false);
    EXPECT_EQ (meter.getNumRepaints(), first + 1) << "the same look again";
}
