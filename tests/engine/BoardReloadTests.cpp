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
        const auto state = unit->getState();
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

juce::MemoryBlock saveState (PlexionAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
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
    EXPECT_TRUE (describe (viaHost) == expected) << "host state";
    EXPECT_EQ (countCables (viaHost), cables);
    EXPECT_EQ (saveState (viaHost), state);

    const auto file = data.folder.getChildFile ("board.pxpat");
    ASSERT_TRUE (file.replaceWithData (state.getData(), state.getSize()));
    PlexionAudioProcessor viaPreset;
    viaPreset.prepareToPlay (48000.0, 64);
    ASSERT_TRUE (viaPreset.loadPatchPreset (file, false).wasOk());
    EXPECT_TRUE (describe (viaPreset) == expected) << "patch preset";
    EXPECT_EQ (countCables (viaPreset), cables);
}

std::string reloadCaseName (const ::testing::TestParamInfo<ReloadCase>& caseInfo) { return caseInfo.param.name; }

INSTANTIATE_TEST_SUITE_P (EveryKind, BoardReload, ::testing::ValuesIn (reloadCases()), reloadCaseName);
