// Every kind, as many as fit on the board, comes back from the host state and
// from a ".pxpat" file with every unit, value and cable.

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "testing/TestBoards.h"

using namespace StateKeys;

namespace
{
// What a reload must keep: per unit its kind and slot, every parameter's
// value, every jack's id and cable.
struct UnitRecord
{
    juce::String kind;
    int slot;
    std::vector<std::pair<juce::String, double>> values;
    std::vector<std::tuple<juce::String, juce::String, juce::String>> jacks;

    bool operator== (const UnitRecord& other) const
    {
        return kind == other.kind && slot == other.slot && values == other.values && jacks == other.jacks;
    }
};

std::vector<UnitRecord> describe (PlexionAudioProcessor& p)
{
    std::vector<UnitRecord> board;
    for (int slot = 0; slot < numSlots; ++slot)
    {
        auto* unit = p.getNodeInSlot (slot);
        if (unit == nullptr)
            continue;
        UnitRecord record {unit->getName(), slot, {}, {}};
        const auto state = unit->getStateForSaving();
        const auto paramsTree = state.getChildWithName (params);
        for (int i = 0; i < paramsTree.getNumChildren(); ++i)
            record.values.push_back ({paramsTree.getChild (i).getType().toString(), (double) paramsTree.getChild (i)[pValue]});
        const auto ioTree = state.getChildWithName (io);
        for (int i = 0; i < ioTree.getNumChildren(); ++i)
        {
            const auto jack = ioTree.getChild (i);
            record.jacks.push_back ({jack.getType().toString(), jack[iId].toString(), jack[iConnectedTo].toString()});
        }
        board.push_back (record);
    }
    return board;
}

int countCables (PlexionAudioProcessor& p)
{
    int cables = 0;
    for (auto* jack : p.getJacks())
        cables += jack->isInput() && jack->getConnected() != nullptr ? 1 : 0;
    return cables;
}

// Where two saved states first differ, with the text around it.
std::string firstDifference (const juce::MemoryBlock& a, const juce::MemoryBlock& b)
{
    const auto text = [] (const juce::MemoryBlock& block)
    { return juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) block.getSize() - 8); };
    const auto textA = text (a), textB = text (b);
    int i = 0;
    while (i < textA.length() && i < textB.length() && textA[i] == textB[i])
        ++i;
    return (textA.substring (i - 60, i + 60) + "\n  vs\n" + textB.substring (i - 60, i + 60)).toStdString();
}

// The first unit, parameter or jack where two boards differ.
std::string firstDifference (const std::vector<UnitRecord>& a, const std::vector<UnitRecord>& b)
{
    if (a.size() != b.size())
        return ": " + std::to_string (a.size()) + " units instead of " + std::to_string (b.size());
    for (size_t u = 0; u < a.size(); ++u)
    {
        const auto where = ": " + b[u].kind.toStdString() + " in slot " + std::to_string (b[u].slot) + " ";
        if (a[u].kind != b[u].kind || a[u].slot != b[u].slot)
            return where + "has another kind or slot";
        for (size_t i = 0; i < a[u].values.size() && i < b[u].values.size(); ++i)
            if (a[u].values[i] != b[u].values[i])
                return where + b[u].values[i].first.toStdString() + " = " + std::to_string (a[u].values[i].second) +
                       " instead of " + std::to_string (b[u].values[i].second);
        for (size_t i = 0; i < a[u].jacks.size() && i < b[u].jacks.size(); ++i)
            if (a[u].jacks[i] != b[u].jacks[i])
                return where + "jack " + std::get<0> (b[u].jacks[i]).toStdString() + " differs";
    }
    return {};
}

// A board described by (kind, slot) pairs.
using Layout = std::vector<std::pair<int, int>>;

Layout fullBoardOf (int type)
{
    Layout layout;
    const int width = unitKinds[(size_t) type].width;
    for (int row = 0; row < numBoardRows; ++row)
        for (int column = 0; column + width <= numBoardColumns; column += width)
            layout.push_back ({type, row * numBoardColumns + column});
    return layout;
}

// 21 Dispatchers and 21 CVWriters: 42 one-cell units whose 84 outputs all
// find an input.
Layout oneCellUnits()
{
    Layout layout;
    for (int slot = 0; slot < numSlots; ++slot)
        layout.push_back ({getUnitTypeIndex (slot % 2 == 0 ? "Dispatcher" : "CVWriter"), slot});
    return layout;
}

struct ReloadCase
{
    std::string name;
    Layout layout;
};

// A case reads as its board's name in the test log (and in ctest's test
// names), never as the bytes of its layout.
void PrintTo (const ReloadCase& c, std::ostream* os) { *os << c.name; }

std::vector<ReloadCase> reloadCases()
{
    std::vector<ReloadCase> cases;
    for (int type = 0; type < numUnitKinds; ++type)
        cases.push_back ({std::string ("full_") + unitKinds[(size_t) type].name, fullBoardOf (type)});
    cases.push_back ({"one_cell_units", oneCellUnits()});
    return cases;
}

class BoardReload : public ::testing::TestWithParam<ReloadCase>
{
protected:
    // Places the layout, sets every bound parameter away from its default and
    // patches every output.
    void build (PlexionAudioProcessor& p)
    {
        p.prepareToPlay (48000.0, 64);
        for (const auto& [type, slot] : GetParam().layout)
            p.createNode (type, slot);
        int k = 0;
        for (int i = 0; i < numGenericParameters; ++i)
            if (p.getHostParameter (i)->getName (100).isNotEmpty())
                p.getHostParameter (i)->setValueNotifyingHost (0.1f + 0.8f * std::fmod (0.618034f * (float) ++k, 1.0f));
        patchEveryOutput (p);
    }

    TempDataFolder data;
};
} // namespace

TEST_P (BoardReload, HostStateAndPatchPresetKeepEveryUnitValueAndCable)
{
    PlexionAudioProcessor source;
    build (source);
    const auto expected = describe (source);
    ASSERT_EQ (expected.size(), GetParam().layout.size());
    const int cables = countCables (source);
    if (GetParam().name == "one_cell_units")
    {
        ASSERT_EQ (cables, 84);
    }
    const auto state = saveState (source);

    PlexionAudioProcessor viaHost;
    viaHost.prepareToPlay (48000.0, 64);
    viaHost.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_TRUE (describe (viaHost) == expected) << "host state" << firstDifference (describe (viaHost), expected);
    EXPECT_EQ (countCables (viaHost), cables);
    // Saved again, the board comes back the same, byte for byte.
    const auto again = saveState (viaHost);
    viaHost.setStateInformation (again.getData(), (int) again.getSize());
    EXPECT_TRUE (saveState (viaHost) == again) << firstDifference (saveState (viaHost), again);

    const auto file = data.folder.getChildFile ("board.pxpat");
    ASSERT_TRUE (file.replaceWithData (state.getData(), state.getSize()));
    PlexionAudioProcessor viaPreset;
    viaPreset.prepareToPlay (48000.0, 64);
    ASSERT_TRUE (viaPreset.loadPatchPreset (file, false).wasOk());
    EXPECT_TRUE (describe (viaPreset) == expected) << "patch preset" << firstDifference (describe (viaPreset), expected);
    EXPECT_EQ (countCables (viaPreset), cables);
}

std::string reloadCaseName (const ::testing::TestParamInfo<ReloadCase>& caseInfo) { return caseInfo.param.name; }

INSTANTIATE_TEST_SUITE_P (EveryKind, BoardReload, ::testing::ValuesIn (reloadCases()), reloadCaseName);
