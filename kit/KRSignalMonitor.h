#pragma once

#include "kit/KRAudioVisualizer.h"

// The small oscilloscope of the modulation panels: a KRAudioVisualizer framed
// in a rendered bezel with a light screen, a faint grid and an optional faint
// emblem. The owning panel calls tick() from its 16 ms timer and has the
// visualiser show its unit's feed. Message thread.
class KRSignalMonitor : public juce::Component
{
public:
    // Ticks a stopped signal is still repainted for (every second one).
    static constexpr int idleTickLimit = 120;

    KRSignalMonitor();
    ~KRSignalMonitor() override;

    // Repaints the trace on every second tick (the owner ticks every 16 ms),
    // while the signal is live and for idleTickLimit ticks after it stops.
    // Returns whether it repainted.
    bool tick();

    KRAudioVisualizer& getVisualizer() noexcept { return visualizer; }

    // Loads the emblem drawn faintly into the screen (re-rendering the bezel
    // when there is one).
    void setOverlayImage();

    void renderBezel();
    const juce::Image& getBezelImage() const noexcept { return bezelImage; }

    // The screen rectangle inside the bezel for a monitor of this size.
    static juce::Rectangle<int> screenArea (int width, int height);

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    int idleTicks = 0;
    juce::uint32 ticks = 0;
    juce::Image overlayImage, bezelImage;
    KRAudioVisualizer visualizer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KRSignalMonitor)
};
