#pragma once

// Boards and state bytes shared by the tests, the benchmarks and the fuzz
// harnesses (the plexion_testing library).

#include "engine/NodeIO.h"
#include "engine/PlexionAudioProcessor.h"
#include "units/UnitDeclarations.h"
#include "units/UnitFactory.h"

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

// One unit of a kind in a slot.
struct UnitAt
{
    int type;
    int slot;
};
using BoardLayout = std::vector<UnitAt>;

// What a kind takes of a board: its width in cells and its host parameters.
struct KindSize
{
    int width;
    int parameters;
};

// Lays kinds out on as many boards as they need: one unit of each, in the
// order given, row by row from the first cell of a board. A kind that does
// not fit what is left of a row starts the next row; a new board starts where
// a kind does not fit the board's last row, would take the board's last free
// cell (so that a panel has a cell to move to on every board), or would bind
// more host parameters than are left. A kind added at the end of the list
// goes on the last board or a new one, and moves no other kind.
inline std::vector<BoardLayout> boardsFor (const std::vector<KindSize>& kinds)
{
    std::vector<BoardLayout> boards (1);
    int row = 0, column = 0, cells = 0, parameters = 0;
    for (int type = 0; type < (int) kinds.size(); ++type)
    {
        const auto [width, count] = kinds[(size_t) type];
        if (column + width > numBoardColumns)
        {
            ++row;
            column = 0;
        }
        if (row >= numBoardRows || cells + width >= numSlots || parameters + count > numGenericParameters)
        {
            boards.emplace_back();
            row = column = cells = parameters = 0;
        }
        boards.back().push_back ({type, row * numBoardColumns + column});
        column += width;
        cells += width;
        parameters += count;
    }
    return boards;
}

// The boards of every kind (boardsFor the kind list, a unit's type its type
// index). Everything that places every kind (tests, benchmarks, fuzz seeds,
// the README's picture) places these boards, one after the other.
inline std::vector<BoardLayout> everyKindBoards()
{
    std::vector<KindSize> kinds;
    for (int type = 0; type < (int) unitKinds.size(); ++type)
        kinds.push_back ({unitKinds[(size_t) type].width, declaredParameters (type).count});
    return boardsFor (kinds);
}

// Places the units of a layout.
inline void placeLayout (PlexionAudioProcessor& p, const BoardLayout& units)
{
    for (const auto& unit : units)
        p.createNode (unit.type, unit.slot);
}

// The slot of a kind on a layout, or -1 when the layout does not hold it.
inline int slotOf (const BoardLayout& units, int type)
{
    for (const auto& unit : units)
        if (unit.type == type)
            return unit.slot;
    return -1;
}

// The name of the file of an every-kind board: the stem for the first board,
// then "<stem>-2", "<stem>-3", ..., each with the extension.
inline juce::String boardFileName (const juce::String& stem, int board, const juce::String& extension = {})
{
    return stem + (board == 0 ? juce::String() : "-" + juce::String (board + 1)) + extension;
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
