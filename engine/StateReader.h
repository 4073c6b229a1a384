#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <vector>

// Reads host-state bytes (the same bytes are a ".pxpat" patch preset) into a
// checked board, without touching any processor: the caller swaps the result
// in only when reading succeeded, so a refused state leaves the board as it
// was.
//
// What reading takes and what it drops or mends, the same for the host state,
// patch presets and programs:
// - the bytes: the binary XML form within the size limit, text that passes
//   XmlCheck under its state limits, the root "Plexion"; anything else is
//   refused;
// - host parameter values ("PARAM" children): only known ids, in their
//   stored order; a finite value clamped to 0..1, anything else left out (the
//   parameter then takes its default);
// - units ("nodes" children): a kind name spelled as in the kind records and a
//   "node_slot" written as a whole number 0..41 (missing: 0); a unit that runs past the end
//   of its row is dropped, and of two units that cover a common cell the later
//   one stays;
// - each unit's tree is the kind's default tree with the stored values taken
//   over: a parameter's "p_value" when it is a finite number, clamped to the
//   kind's "p_min".."p_max", "p_default" when it is no finite number (a
//   parameter the file lacks keeps the kind's initial value), "p_midi_num" and
//   "p_midi_evt_type" when they are whole numbers; a jack's "i_id" when it is
//   a canonical jack id that no earlier jack of the board uses (else a fresh
//   id), and its cable when the jack at the other end exists, has the other
//   direction and names this jack back. Ranges, defaults and skews always come
//   from the kind.
namespace StateReader
{
struct Board
{
    // The parameter state: "Plexion" with the checked "PARAM" children and a
    // "nodes" child holding the units' trees in slot order.
    juce::ValueTree parameters;
    // Units whose kind no record names, and units whose slot is no whole
    // number 0..41: dropped from the host state (a unit without a slot stands
    // in slot 0), refused as a patch preset.
    int numUnknownKinds = 0;
    int numBadSlots = 0;
    // Whether the stored root had a "nodes" child (a patch preset needs one).
    bool hadNodes = false;
};

// The largest state accepted (a full board of the widest kinds is under 200 KB).
inline constexpr int maxStateSize = 4 * 1024 * 1024;

// Fills board from the bytes; fails with the reason when they are refused.
juce::Result read (const void* data, int sizeInBytes, Board& board);

// A stored number: finite, or NaN. Text that a float was written as reads as
// that float.
double storedNumber (const juce::var& stored);

// A stored parameter value as a unit takes it: finite and within the range of
// the parameter's own tree ("p_min".."p_max"), or that tree's "p_default" when
// the stored value is no finite number. Unit presets take values this way too.
double parameterValue (const juce::var& stored, const juce::ValueTree& ownParameter);
} // namespace StateReader
