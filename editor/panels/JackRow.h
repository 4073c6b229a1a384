#pragma once

#include "kit/KRJack.h"
#include "kit/KRLabel.h"

#include <array>

class NodeBase;
class PlexionAudioProcessor;
class PXAudioParameterFloat;

// Places three modulation inputs and their captions across the top of a
// three-slot panel of the given width, the middle jack centred.
void layoutJackRow (const std::array<KRJack*, 3>& jacks, const std::array<KRLabel*, 3>& labels, int panelWidth);

// The host parameter of one of a unit's parameters, by name, or null.
PXAudioParameterFloat* findHostParameter (NodeBase& node, PlexionAudioProcessor& processor, const juce::String& name);

// Panel value texts: v x 100 rounded half away from zero, then "%"; and
// where v stands in its range, in percent.
juce::String percentText (float v);
juce::String rangePercentText (float v, float min, float max);
