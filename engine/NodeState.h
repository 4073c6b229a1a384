#pragma once

#include <juce_data_structures/juce_data_structures.h>

// Keys of a unit's node tree. The root's type is the unit kind; it holds
// "node_slot" and the children "params" (one child per parameter) and "io"
// (one child per jack, inputs first).
namespace StateKeys
{
inline const juce::Identifier nodeSlot {"node_slot"};
inline const juce::Identifier params {"params"};
inline const juce::Identifier io {"io"};
inline const juce::Identifier nodes {"nodes"};

inline const juce::Identifier pId {"p_id"};
inline const juce::Identifier pModId {"p_mod_id"};
inline const juce::Identifier pMin {"p_min"};
inline const juce::Identifier pMax {"p_max"};
inline const juce::Identifier pDefault {"p_default"};
inline const juce::Identifier pSkewFactor {"p_skew_factor"};
inline const juce::Identifier pSkewMag {"p_skew_mag"};
inline const juce::Identifier pMidiNum {"p_midi_num"};
inline const juce::Identifier pMidiEvtType {"p_midi_evt_type"};
inline const juce::Identifier pValue {"p_value"};

inline const juce::Identifier iId {"i_id"};
inline const juce::Identifier iIsAudio {"i_is_audio"};
inline const juce::Identifier iIsInput {"i_is_input"};
inline const juce::Identifier iConnectedTo {"i_connected_to"};
} // namespace StateKeys

// The text that marks an unpatched jack in "i_connected_to".
inline const juce::String unpatchedId {"-1"};

// A jack id: a fresh version-4 UUID as 32 lower-case hexadecimal digits.
juce::String createJackId();

// Whether text is a jack id in canonical form (32 lower-case hex digits).
bool isCanonicalJackId (const juce::String& text);

// One parameter of a unit's default tree. Numbers are vars so that a table can
// write an integer (0) or a double (0.0) as the stored form demands.
struct ParameterSpec
{
    const char* name;
    juce::var min, max, defaultValue;
    double skewFactor = 0.0;
    double skewMagnitude = 1.0;
    juce::var initialValue {}; // void: same as defaultValue
    const char* modulationJack = nullptr; // null: the jack of the same name, if any
};

struct JackSpec
{
    const char* name;
    bool isInput;
};

// Builds a unit's default node tree. withParams / withIo leave out the
// "params" or "io" child (an "io" child with no jacks is kept when withIo).
juce::ValueTree buildDefaultState (const juce::String& kind, std::initializer_list<ParameterSpec> params,
                                   std::initializer_list<JackSpec> jacks, bool withParams = true, bool withIo = true);
