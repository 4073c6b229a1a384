#pragma once

#include <juce_graphics/juce_graphics.h>

// The small waveform pictures a knob can draw around its scale: 0 sine,
// 1 triangle, 2 pulse, 3 saw, 4 random. Each is a line through the 32 values
// of its table (1 at the top, -1 at the bottom) inside the picture reduced by
// 4 pixels on every side; the random one uses every second value.

// The line of an icon in a (truncated) width x height picture; empty for an
// id without a table.
juce::Path waveformIconPath (int id, float width, float height);

// A clear ARGB image of (int) width x (int) height with the line stroked 1
// pixel wide in colour.
juce::Image renderWaveformIcon (int id, float width, float height, juce::Colour colour);
