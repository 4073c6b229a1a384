#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

class Board;
class KRJack;
class NodeBase;
class PXAudioParameterFloat;
class PXPanel;

// What the scope panels (Regulator, Adsr, EnvFollower) and the CVWriter panel
// share: jacks linked by their position in the unit's "io" child, the host
// parameter of a unit parameter, and the numbers of the knobs' value texts.
namespace panelSupport
{
// Links each jack with the record of the "io" child at its position; a jack
// whose id the registry does not hold stays unlinked.
void linkJacks (Board& board, NodeBase& unit, const std::vector<KRJack*>& jacksInIoOrder);

// The last jack, in order, that accepts a cable from dragged at a board
// position (highlighted); released clears every highlight afterwards.
KRJack* findJackAt (PXPanel& panel, const std::vector<KRJack*>& jacks, KRJack* dragged, juce::Point<int> boardPosition,
                    bool released);
void clearHighlights (const std::vector<KRJack*>& jacks);
void disconnectAll (const std::vector<KRJack*>& jacks);

// The host parameter bound to a unit parameter, or null.
PXAudioParameterFloat* hostParameter (Board& board, NodeBase& unit, const juce::String& parameterName);

// v rounded to a number of decimals, halves away from zero.
float rounded (float v, int decimals);
// A number in general form: at most six significant digits, no trailing
// zeros, no decimal point for whole numbers ("-0" is written "0").
juce::String number (float v);
} // namespace panelSupport
