#include "engine/StateReader.h"

#include "engine/Constants.h"
#include "engine/NodeState.h"
#include "engine/NumberText.h"
#include "engine/XmlCheck.h"
#include "units/UnitFactory.h"

#include <array>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <unordered_set>

using namespace StateKeys;

namespace StateReader
{
namespace
{
constexpr juce::uint32 binaryXmlMagic = 0x21324356;

struct StringHash
{
    size_t operator() (const juce::String& s) const noexcept { return (size_t) s.hash(); }
};

// "0".."299" and "master_bypass": the host parameters the state may set.
bool isHostParameterId (const juce::String& id)
{
    if (id == "master_bypass")
        return true;
    if (id.isEmpty() || id.length() > 3 || !id.containsOnly ("0123456789") || (id.length() > 1 && id[0] == '0'))
        return false;
    return id.getIntValue() < numGenericParameters;
}

// A whole number written plainly ("7", "-1"), within the int range.
bool readWholeNumber (const juce::String& text, int& out)
{
    const auto t = text.trim();
    const auto digits = t.startsWithChar ('-') ? t.substring (1) : t;
    if (digits.isEmpty() || digits.length() > 9 || !digits.containsOnly ("0123456789"))
        return false;
    out = t.getIntValue();
    return true;
}

struct PlacedUnit
{
    const juce::XmlElement* stored;
    int typeIndex;
    int slot;
};

// The units that stay: known kinds in slots 0..41 that fit their row; of two
// that cover a common cell, the later one.
std::vector<PlacedUnit> placeUnits (const juce::XmlElement* nodesXml, Board& board)
{
    std::vector<PlacedUnit> placed;
    if (nodesXml == nullptr)
        return placed;

    std::array<int, numSlots> cellOwner;
    cellOwner.fill (-1);
    std::vector<PlacedUnit> candidates;
    for (const auto* unit : nodesXml->getChildIterator())
    {
        if (unit->isTextElement())
            continue;
        const auto typeIndex = getUnitTypeIndex (unit->getTagName());
        if (typeIndex < 0)
        {
            ++board.numUnknownKinds;
            continue;
        }
        // A unit without a slot stands in the first one (a patch preset that
        // has one is refused).
        int slot = 0;
        if (!unit->hasAttribute (nodeSlot.toString()))
        {
            ++board.numBadSlots;
        }
        else if (!readWholeNumber (unit->getStringAttribute (nodeSlot), slot) || !juce::isPositiveAndBelow (slot, numSlots))
        {
            ++board.numBadSlots;
            continue;
        }
        const int width = unitKinds[(size_t) typeIndex].width;
        if (slot % numBoardColumns + width > numBoardColumns)
            continue;

        const int index = (int) candidates.size();
        candidates.push_back ({unit, typeIndex, slot});
        for (int cell = slot; cell < slot + width; ++cell)
        {
            // An earlier unit on this cell goes, with all its cells.
            if (const int earlier = cellOwner[(size_t) cell]; earlier >= 0)
            {
                const auto& gone = candidates[(size_t) earlier];
                for (int c = gone.slot; c < gone.slot + unitKinds[(size_t) gone.typeIndex].width; ++c)
                    cellOwner[(size_t) c] = -1;
            }
            cellOwner[(size_t) cell] = index;
        }
    }

    // In slot order: each remaining unit owns its first cell.
    for (int cell = 0; cell < numSlots; ++cell)
        if (const int owner = cellOwner[(size_t) cell]; owner >= 0 && candidates[(size_t) owner].slot == cell)
            placed.push_back (candidates[(size_t) owner]);
    return placed;
}

// The kind's default tree with the stored values taken over.
juce::ValueTree makeUnitTree (const PlacedUnit& unit, std::unordered_set<juce::String, StringHash>& usedIds)
{
    auto tree = unitKinds[(size_t) unit.typeIndex].createDefaultState();
    tree.setProperty (nodeSlot, unit.slot, nullptr);

    // Jacks first: a parameter's "p_mod_id" follows its jack's id.
    juce::StringPairArray renamed;
    auto ioTree = tree.getChildWithName (io);
    const auto* storedIo = unit.stored->getChildByName (io.toString());
    for (int i = 0; i < ioTree.getNumChildren(); ++i)
    {
        auto jack = ioTree.getChild (i);
        const auto* stored = storedIo != nullptr ? storedIo->getChildByName (jack.getType().toString()) : nullptr;
        auto id = stored != nullptr ? stored->getStringAttribute (iId) : juce::String();
        if (!isCanonicalJackId (id) || usedIds.count (id) != 0)
            id = createJackId();
        usedIds.insert (id);
        renamed.set (jack[iId].toString(), id);
        jack.setProperty (iId, id, nullptr);

        const auto peer = stored != nullptr ? stored->getStringAttribute (iConnectedTo) : juce::String();
        if (isCanonicalJackId (peer))
            jack.setProperty (iConnectedTo, peer, nullptr);
    }

    auto paramsTree = tree.getChildWithName (params);
    const auto* storedParams = unit.stored->getChildByName (params.toString());
    for (int i = 0; i < paramsTree.getNumChildren(); ++i)
    {
        auto parameter = paramsTree.getChild (i);
        const auto modId = parameter[pModId].toString();
        if (modId.isNotEmpty())
            parameter.setProperty (pModId, renamed[modId], nullptr);

        const auto* stored = storedParams != nullptr ? storedParams->getChildByName (parameter.getType().toString()) : nullptr;
        if (stored == nullptr)
            continue;
        if (stored->hasAttribute (pValue.toString()))
            parameter.setProperty (pValue, parameterValue (stored->getStringAttribute (pValue), parameter), nullptr);
        for (const auto& key : {pMidiNum, pMidiEvtType})
            if (int number = 0; readWholeNumber (stored->getStringAttribute (key), number))
                parameter.setProperty (key, number, nullptr);
    }
    return tree;
}

// Keeps a cable only when both ends exist, one is an input and the other an
// output, and each names the other.
void checkCables (std::vector<juce::ValueTree>& units)
{
    std::unordered_map<juce::String, juce::ValueTree, StringHash> jacks;
    for (auto& unit : units)
    {
        const auto ioTree = unit.getChildWithName (io);
        for (int i = 0; i < ioTree.getNumChildren(); ++i)
            jacks.emplace (ioTree.getChild (i)[iId].toString(), ioTree.getChild (i));
    }

    std::vector<juce::ValueTree> unpatch;
    for (const auto& [id, jack] : jacks)
    {
        const auto peerId = jack[iConnectedTo].toString();
        if (peerId == unpatchedId)
            continue;
        const auto peer = jacks.find (peerId);
        if (peer == jacks.end() || (bool) peer->second[iIsInput] == (bool) jack[iIsInput] ||
            peer->second[iConnectedTo].toString() != id)
            unpatch.push_back (jack);
    }
    for (auto& jack : unpatch)
        jack.setProperty (iConnectedTo, unpatchedId, nullptr);
}
} // namespace

double storedNumber (const juce::var& stored)
{
    // Host values and the units' values are floats, written with fewer digits
    // than a double needs: the nearest double to the text is then not the
    // float that was saved. When the float writes as the very same text, it
    // is what the text stands for, and a later save writes it unchanged.
    const auto value = NumberText::readStored (stored);
    if (!stored.isString() || !(std::abs (value) <= (double) std::numeric_limits<float>::max()))
        return value;
    const auto asFloat = (double) (float) value;
    if (asFloat != value && juce::var (asFloat).toString() == stored.toString().trim())
        return asFloat;
    return value;
}

double parameterValue (const juce::var& stored, const juce::ValueTree& ownParameter)
{
    const auto min = (double) ownParameter[pMin], max = (double) ownParameter[pMax];
    const auto value = storedNumber (stored);
    if (!std::isfinite (value))
        return (double) ownParameter[pDefault];
    return juce::jlimit (juce::jmin (min, max), juce::jmax (min, max), value);
}

juce::Result read (const void* data, int sizeInBytes, Board& board)
{
    board = {};
    const auto refuse = juce::Result::fail ("This file is not a patch preset.");
    if (data == nullptr || sizeInBytes <= 8 || sizeInBytes > maxStateSize)
        return refuse;

    const auto* bytes = static_cast<const char*> (data);
    if (juce::ByteOrder::littleEndianInt (bytes) != binaryXmlMagic)
        return refuse;
    const auto storedLength = (int) juce::ByteOrder::littleEndianInt (bytes + 4);
    if (storedLength <= 0)
        return refuse;
    // The text ends at the stored length or the end of the data; a zero the
    // writer put after it (JUCE counts it in or not) is no part of it.
    auto textLength = (size_t) juce::jmin (storedLength, sizeInBytes - 8);
    while (textLength > 0 && bytes[8 + textLength - 1] == 0)
        --textLength;
    const auto xml = XmlCheck::parse (bytes + 8, textLength, XmlCheck::stateLimits);
    if (xml == nullptr || !xml->hasTagName ("Plexion"))
        return refuse;

    board.parameters = juce::ValueTree ("Plexion");
    // The children in their stored order, so that a save writes them in the
    // same order again: the checked "PARAM"s (of two with one id, the later
    // value counts) and the first "nodes"; nothing else.
    juce::ValueTree nodesTree (nodes);
    const juce::XmlElement* nodesXml = nullptr;
    std::unordered_map<juce::String, juce::ValueTree, StringHash> taken;
    for (const auto* child : xml->getChildIterator())
    {
        if (child->hasTagName (nodes.toString()) && nodesXml == nullptr)
        {
            nodesXml = child;
            board.parameters.appendChild (nodesTree, nullptr);
            continue;
        }
        if (!child->hasTagName ("PARAM"))
            continue;
        const auto id = child->getStringAttribute ("id");
        if (!isHostParameterId (id))
            continue;
        // A "PARAM" without a usable value keeps its place (a parameter the
        // host never set is saved that way) and takes the default.
        auto& parameter = taken[id];
        if (!parameter.isValid())
        {
            parameter = juce::ValueTree ("PARAM", {{"id", id}});
            board.parameters.appendChild (parameter, nullptr);
        }
        // A value that is no finite number is left out: the parameter takes
        // its default, as for a "PARAM" without one.
        const auto value = storedNumber (child->getStringAttribute ("value"));
        if (child->hasAttribute ("value") && std::isfinite (value))
            parameter.setProperty ("value", juce::jlimit (0.0, 1.0, value), nullptr);
    }
    board.hadNodes = nodesXml != nullptr;
    if (nodesXml == nullptr)
        board.parameters.appendChild (nodesTree, nullptr);

    std::vector<juce::ValueTree> units;
    std::unordered_set<juce::String, StringHash> usedIds;
    for (const auto& unit : placeUnits (nodesXml, board))
        units.push_back (makeUnitTree (unit, usedIds));
    checkCables (units);
    for (auto& unit : units)
        nodesTree.appendChild (unit, nullptr);
    return juce::Result::ok();
}
} // namespace StateReader
