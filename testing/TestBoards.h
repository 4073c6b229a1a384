#pragma once

// Boards and state bytes shared by the tests, the benchmarks and the fuzz
// harnesses (the plexion_testing library).

#include "engine/NodeIO.h"
#include "engine/PlexionAudioProcessor.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

// Patches a cable from the input end, as the editor does.
inline void patchCable (NodeIO& output, NodeIO& input) { input.connect (output); }

// Connects every output jack to a free input jack of another unit. Outputs
// and inputs are taken in slot order, then by jack name; each output gets the
// first free input from the one after the input the previous output took.
inline void patchEveryOutput (PlexionAudioProcessor& p)
{
    std::vector<NodeIO*> outputs, inputs;
    for (auto* jack : p.getJacks())
        (jack->isInput() ? inputs : outputs).push_back (jack);
    auto bySlot = [] (NodeIO* a, NodeIO* b)
    { return std::make_pair (a->getNode()->getSlot(), a->getName()) < std::make_pair (b->getNode()->getSlot(), b->getName()); };
    std::sort (outputs.begin(), outputs.end(), bySlot);
    std::sort (inputs.begin(), inputs.end(), bySlot);

    size_t next = 0;
    for (auto* out : outputs)
        for (size_t tries = 0; tries < inputs.size(); ++tries)
        {
            auto* in = inputs[(next + tries) % inputs.size()];
            if (in->getConnected() == nullptr && in->getNode() != out->getNode())
            {
                patchCable (*out, *in);
                next = (next + tries + 1) % inputs.size();
                break;
            }
        }
}

// The slot of each unit kind, by type index, when one unit of every kind is
// laid out in type order, row by row from the first cell.
inline std::vector<int> everyKindSlots()
{
    std::vector<int> slots;
    int row = 0, column = 0;
    for (const auto& kind : unitKinds)
    {
        if (column + kind.width > numBoardColumns)
        {
            ++row;
            column = 0;
        }
        slots.push_back (row * numBoardColumns + column);
        column += kind.width;
    }
    return slots;
}

// Places one unit of every kind where everyKindSlots says.
inline void placeEveryKind (PlexionAudioProcessor& p)
{
    const auto slots = everyKindSlots();
    for (int type = 0; type < (int) slots.size(); ++type)
        p.createNode (type, slots[(size_t) type]);
}

// The processor's host state.
inline juce::MemoryBlock saveState (PlexionAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

// Stored bytes with every jack id (a run of exactly 32 lower-case hex digits)
// replaced by its number in order of appearance after the prefix, padded with
// zeros to 32 characters: the same id gets the same number, so cables still
// join the same jacks. Jack ids are fresh UUIDs; this makes saved boards and
// presets the same bytes from run to run. With no prefix the numbers are
// still valid jack ids.
inline juce::MemoryBlock renumberJackIds (const juce::MemoryBlock& block, const juce::String& prefix = {})
{
    const auto isHexDigit = [] (char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
    juce::MemoryBlock out (block);
    auto* bytes = static_cast<char*> (out.getData());
    const auto size = out.getSize();
    std::map<std::string, int> numbers;
    size_t i = 0;
    while (i < size)
    {
        if (!isHexDigit (bytes[i]))
        {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < size && isHexDigit (bytes[end]))
            ++end;
        if (end - i == 32)
        {
            const std::string id (bytes + i, 32);
            const auto found = numbers.emplace (id, (int) numbers.size() + 1).first->second;
            const auto text = prefix + juce::String (found).paddedLeft ('0', 32 - prefix.length());
            std::memcpy (bytes + i, text.toRawUTF8(), 32);
        }
        i = end;
    }
    return out;
}

// Host-state bytes (JUCE's binary XML) around a text, taken byte for byte, so
// that a test can hand over text that is no valid UTF-8.
inline juce::MemoryBlock binaryXml (const std::string& text)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt (0x21324356);
    out.writeInt ((int) text.size());
    out.write (text.data(), text.size());
    out.writeByte (0);
    out.flush();
    return block;
}

// A text of count copies of piece: the oversized and hostile texts of the
// checks of outside input.
inline std::string repeat (const std::string& piece, int count)
{
    std::string text;
    text.reserve (piece.size() * (size_t) std::max (count, 0));
    for (int i = 0; i < count; ++i)
        text += piece;
    return text;
}
