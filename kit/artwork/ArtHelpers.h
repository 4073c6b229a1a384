#pragma once

#include <juce_graphics/juce_graphics.h>

// Shared drawing steps of the control artwork. The light comes from the top
// left everywhere: faces get lighter towards it, edges catch it there, and
// shadows fall to the bottom right.
namespace art
{
// The rectangle of frame index of a vertical strip.
juce::Rectangle<float> frameBounds (const juce::Image& strip, int numFrames, int index);

// Draws each frame of a strip, clipped to the frame so that soft shadows
// never spill into the next one: draw (graphics, frame bounds, frame index).
template <typename Draw> void forEachFrame (juce::Image& strip, int numFrames, Draw&& draw)
{
    juce::Graphics g (strip);
    for (int frame = 0; frame < numFrames; ++frame)
    {
        const auto bounds = frameBounds (strip, numFrames, frame);
        const juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (bounds.toNearestInt());
        draw (g, bounds, frame);
    }
}

// A soft shadow of a shape, cast down and to the right.
void castShadow (juce::Graphics&, const juce::Path& shape, float blur, float alpha, juce::Point<int> offset = {1, 1});

// Fills a shape with a face lit from the top left: light at the top-left
// corner of bounds, dark at the bottom right.
void fillLit (juce::Graphics&, const juce::Path& shape, juce::Rectangle<float> bounds, juce::Colour light, juce::Colour dark);

// A brushed-metal disc of radius r with a bevelled rim.
void metalDisc (juce::Graphics&, juce::Point<float> centre, float r, float brightness = 1.0f);

// A hexagonal nut of radius r (corner distance), metal lit from the top left.
void hexNut (juce::Graphics&, juce::Point<float> centre, float r);

// A rim that catches the light at the top left and falls into shadow at the
// bottom right (raised = true), or the reverse for a recess.
void bevelRing (juce::Graphics&, juce::Rectangle<float> ellipse, float thickness, bool raised, float strength = 0.5f);

// A round lamp lens of radius r; lit lamps glow around the lens.
void lamp (juce::Graphics&, juce::Point<float> centre, float r, juce::Colour colour, bool lit);

// A push plate (rounded rectangle) with a label, raised from the panel.
void plate (juce::Graphics&, juce::Rectangle<float> bounds, const juce::String& text, float textHeight, bool bold, bool hover);
} // namespace art
