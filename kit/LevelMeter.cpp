/*
 * Smooths incoming levels per channel and maps them to segment colours by comparing each level
 * with thresholds spaced evenly from floorDb toward 0 dB; it then paints two columns or rows of
 * segments. setLevels feeds repaintIfChanged, which compares a 40-entry snapshot of segment
 * colours with the last painted one and throttles repaints by frame tick and minimum interval.
 * resized derives the segment length from the meter's length.
 */
#include "kit/LevelMeter.h"

#include "kit/SharedTick.h"

#include <cmath>

namespace
{
constexpr juce::uint32 lightGreen = 0xff90ee90, yellow = 0xffffff00, red = 0xffff0000;
// Fixed segment indices, whatever the number of segments.
constexpr int firstTopWarningSegment = 16, lastBottomWarningSegment = 4;
} // namespace

LevelMeter::LevelMeter (bool isInverted)
    : levels (isInverted ? std::array<float, 2> {0.0f, 0.0f} : std::array<float, 2> {-100.0f, -100.0f}), inverted (isInverted)
{
    setInterceptsMouseClicks (false, false);
    setPaintingIsUnclipped (true);
}

void LevelMeter::setLevels (float left, float right, bool isMono, bool gainToDecibels)
{
    std::array<float, 2> input {left, right};
    for (size_t c = 0; c < 2; ++c)
    {
        auto x = input[c];
        if (gainToDecibels)
            x = x > 0.0f ? juce::jmax (-100.0f, 20.0f * std::log10 (x)) : -100.0f;
        // A rise jumps almost straight to the input, while a fall moves a release fraction of the
        // gap on each update: at 0.1, -20 falling toward -40 becomes -22.
        if (x > smoothed[c])
            smoothed[c] += (x - smoothed[c]) * attack[c];
        else if (x < smoothed[c])
            smoothed[c] -= (smoothed[c] - x) * release[c];
        levels[c] = smoothed[c];
    }
    mono = isMono;
    repaintIfChanged();
}

std::array<juce::uint32, 40> LevelMeter::currentLook() const
{
    std::array<juce::uint32, 40> look {};
    // Left colours fill slots 0 to 19 and right ones slots 20 to 39; a mono meter copies the left
    // colours, as paint does.
    for (int i = 0; i < juce::jmin (numSegments, 20); ++i)
    {
        const auto first = segmentColour (levels[0], i).getARGB();
        look[(size_t) i] = first;
        look[(size_t) i + 20] = mono ? first : segmentColour (levels[1], i).getARGB();
    }
    return look;
}

void LevelMeter::repaintIfChanged()
{
    const auto look = currentLook();
    if (look == paintedLook)
        return;
    // A change that comes too soon waits for a later update. Driven by the
    // shared tick, the meter repaints on the frame ticks that every animating
    // widget shares.
    const auto& shared = SharedTick::getInstance();
    // The first repaint always goes through, whatever the tick or interval.
    if (numRepaints > 0 && shared.isTicking() && !shared.isFrameTick())
        return;
    const auto now = juce::Time::getMillisecondCounter();
    if (numRepaints > 0 && now - lastRepaintAt < minRepaintIntervalMs)
        return;
    paintedLook = look;
    lastRepaintAt = now;
    ++numRepaints;
    repaint();
}

void LevelMeter::setVertical (bool shouldBeVertical)
{
    vertical = shouldBeVertical;
    resized();
    repaint();
}

void LevelMeter::setRange (float newFloorDb, float newThresholdDb)
{
    floorDb = newFloorDb;
    thresholdDb = newThresholdDb;
}

void LevelMeter::setReleaseFactor (float factor)
{
    release = {factor, factor};
    attack = {0.99999f, 0.99999f};
}

// With floorDb at -60 and 20 segments, segment 0 sits at -60, segment 16 at -12 and segment 19 at
// -3.
float LevelMeter::segmentThreshold (int i) const { return floorDb - (floorDb / (float) numSegments) * (float) i; }

juce::Colour LevelMeter::segmentColour (float level, int i) const
{
    const auto t = segmentThreshold (i);
    // Inverted, a segment lights when the level is below its threshold: at -10 dB only segments 17
    // to 19, the top ones, light.
    const bool lit = inverted ? level < t : level >= t;
    if (!lit)
        return offColour;
    if (inverted)
    {
        if (i > lastBottomWarningSegment)
            return juce::Colour (lightGreen);
        // In the inverted warning zone, segments 0 to 4, yellow means the level is still above
        // floorDb.
        return juce::Colour (level > floorDb ? yellow : red);
    }
    if (i < firstTopWarningSegment)
        return juce::Colour (lightGreen);
    return juce::Colour (level < thresholdDb ? yellow : red);
}

void LevelMeter::resized()
{
    const int w = getWidth(), h = getHeight();
    if (w == 0 || h == 0)
        return;
    if (vertical)
    {
        // The segment length divides the meter's length evenly, truncated. The cross size is only
        // ever lowered, to half the breadth minus 1 px, so a 20 px wide column gives 9.
        segmentHeight = (int) ((float) h / (float) numSegments);
        if ((float) segmentWidth > (float) w * 0.5f - 1.0f)
            segmentWidth = (int) ((float) w * 0.5f - 1.0f);
    }
    else
    {
        segmentWidth = (int) ((float) w / (float) numSegments);
        if ((float) segmentHeight > (float) h * 0.5f - 1.0f)
            segmentHeight = (int) ((float) h * 0.5f - 1.0f);
    }
}

void LevelMeter::paint (juce::Graphics& g)
{
    const auto colours = [this] (int i)
    {
        const auto first = segmentColour (levels[0], i);
        return std::pair {first, mono ? first : segmentColour (levels[1], i)};
    };
    const auto fill = [&g] (juce::Colour c, int x, int y, int w, int h)
    {
        g.setColour (c);
        g.fillRect (x, y, juce::jmax (0, w), juce::jmax (0, h));
    };

    if (vertical)
    {
        const int cx = getWidth() / 2, gap = columnGap / 2;
        // The two columns sit on either side of the centre, separated by columnGap; each segment
        // is inset 1 px and is 2 px narrower and shorter than its cell.
        const int x0 = cx - segmentWidth - gap + 1, x1 = cx + gap + 1;
        int remaining = getHeight();
        for (int i = 0; i < numSegments; ++i)
        {
            // Segment 0 is placed at the bottom and each later one above it; once the height runs
            // out, the remaining segments get zero size.
            const int s = juce::jmin (segmentHeight, remaining);
            remaining -= s;
            const auto [c0, c1] = colours (i);
            fill (c0, x0, remaining + 1, segmentWidth - 2, s - 2);
            fill (c1, x1, remaining + 1, segmentWidth - 2, s - 2);
        }
        return;
    }

    const int cy = getHeight() / 2;
    const int rowHeight = cy - rowGap - 2;
    const int y0 = 1, y1 = cy + rowGap / 2 + 1;
    int used = 0, remaining = getWidth();
    for (int i = 0; i < numSegments; ++i)
    {
        const int s = juce::jmin (segmentWidth, remaining);
        const auto [c0, c1] = colours (i);
        fill (c0, used + 1, y0, s - 2, rowHeight);
        fill (c1, used + 1, y1, s - 2, rowHeight);
        used += s;
        remaining -= s;
    }
}
