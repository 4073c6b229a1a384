#pragma once

#include "kit/artwork/Artwork.h"

// The drawing of each control asset, one function per asset group; each
// draws every frame of its strip into an image of the asset's geometry.
namespace art
{
void drawKnob (juce::Image&, int style);
void drawJack (juce::Image&);
void drawLever (juce::Image&, int positions);
void drawScrew (juce::Image&);
void drawBypass (juce::Image&);
void drawPower (juce::Image&);
void drawInvert (juce::Image&);
void drawWrite (juce::Image&);
void drawLogo (juce::Image&);
void drawMonitorEmblem (juce::Image&);
} // namespace art
