#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

// A segmented two-channel meter: two columns (or rows) of segments lit from
// the bottom (or the left) as the level rises, light green below and yellow
// turning red in the top four at or above the threshold. Inverted, it shows
// gain reduction: lit from the top (or the right) as the negative level
// falls, its warning zone the last five segments. Levels are in dB, smoothed
// with separate rise and fall factors per update. An update repaints only
// when a segment changes its colour, at most every minRepaintIntervalMs, and
// under the shared tick only on its frame ticks (every second 16 ms tick).
class LevelMeter : public juce::Component
{
public:
    explicit LevelMeter (bool inverted);

    static constexpr juce::uint32 minRepaintIntervalMs = 25;

    // Gains are converted to dB (at least -100) when gainToDecibels is set.
    void setLevels (float left, float right, bool mono, bool gainToDecibels);
    // How many times an update has asked for a repaint.
    int getNumRepaints() const noexcept { return numRepaints; }
    void setVertical (bool shouldBeVertical);
    void setRange (float newFloorDb, float newThresholdDb);
    void setOffColour (juce::Colour colour) { offColour = colour; }
    void setColumnGap (float gap) { columnGap = (int) gap; }
    void setReleaseFactor (float factor);

    juce::Colour segmentColour (float level, int segment) const;
    float getLevel (int channel) const { return levels[(size_t) channel]; }
    int getSegmentWidth() const noexcept { return segmentWidth; }
    int getSegmentHeight() const noexcept { return segmentHeight; }

    void paint (juce::Graphics&) override;
    void resized() override;

    juce::Colour offColour {0xff555555};
    int columnGap = 1;
    int rowGap = 1;

private:
    float segmentThreshold (int segment) const;
    // The colours of every segment of both channels, as painted.
    std::array<juce::uint32, 40> currentLook() const;
    void repaintIfChanged();

    std::array<float, 2> levels;
    bool mono = false;
    bool vertical = true;
    int numSegments = 20;
    int segmentWidth = 16;
    int segmentHeight = 12;
    float floorDb = -60.0f;
    float thresholdDb = 0.0f;
    const bool inverted;
    std::array<float, 2> smoothed {0.0f, 0.0f};
    std::array<float, 2> attack {0.99999f, 0.99999f};
    std::array<float, 2> release {0.1f, 0.1f};
    std::array<juce::uint32, 40> paintedLook {};
    juce::uint32 lastRepaintAt = 0;
    int numRepaints = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LevelMeter)
};
