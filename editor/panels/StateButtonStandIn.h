/*
 * Draws one frame of a vertical film strip, picked by a state that is read from a parameter when
 * the button is attached. The state changes only on attach; the blinking and dragging calls do
 * nothing, and painting only reads the state.
 */
#pragma once

#include "engine/PXAudioParameterFloat.h"
#include "kit/artwork/Artwork.h"

#include <cmath>
#include <juce_gui_basics/juce_gui_basics.h>

// Shows a film-strip button at the state of its parameter when bound, until
// the kit's multi-state button takes its place (same calls).
class StateButtonStandIn : public juce::Component
{
public:
    StateButtonStandIn (int frames, AssetId strip) : numFrames (frames), image (getArtwork (strip)) {}

    bool blinksWhenOn = false;

    void attachToParameter (PXAudioParameterFloat& p, bool invert)
    {
        const auto* base = static_cast<juce::AudioProcessorParameter*> (&p);
        const float v = p.minValue + (p.maxValue - p.minValue) * base->getValue();
        // The normalised value is mapped to the parameter's range, rounded and clamped to 0 ..
        // numFrames / 2 - 1: with 4 frames the state is 0 or 1, and a mapped 0.6 rounds to 1.
        // invert then swaps 0 and 1.
        state = juce::jlimit (0, numFrames / 2 - 1, (int) std::lround (v));
        if (invert)
            state = 1 - state;
        parameter = &p;
        repaint();
    }
    void detachFromParameter() { parameter = nullptr; }
    void setDraggable() {}
    void startBlinking() {}
    int getState() const noexcept { return state; }

    void paint (juce::Graphics& g) override
    {
        const int frameHeight = image.getHeight() / juce::jmax (1, numFrames);
        // Only every second frame is drawn: state s shows frame 2s, so a 4-frame strip shows
        // frames 0 and 2.
        g.drawImage (image, 0, 0, getWidth(), getHeight(), 0, 2 * state * frameHeight, image.getWidth(), frameHeight);
    }

private:
    const int numFrames;
    const juce::Image image;
    PXAudioParameterFloat* parameter = nullptr;
    int state = 0;
};
