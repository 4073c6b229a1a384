#include <gtest/gtest.h>

#include "engine/Constants.h"
#include "engine/NodeState.h"
#include "testing/TestBoards.h"
#include "units/UnitDeclarations.h"

#include <algorithm>
#include <cmath>
#include <set>

// Every kind's parameter table is what its default tree holds: one declaration
// per value of the kind's parameter enum, in enum order, named as the tree's
// "params" children, with the tree's range and default.
TEST (KindDeclarations, EveryTableMatchesItsDefaultTree)
{
    for (int k = 0; k < numUnitKinds; ++k)
    {
        const auto& kind = unitKinds[(size_t) k];
        SCOPED_TRACE (kind.name);
        const auto declarations = declaredParameters (k);
        const auto params = kind.createDefaultState().getChildWithName (StateKeys::params);
        ASSERT_EQ (params.getNumChildren(), declarations.count);

        std::set<juce::String> names;
        for (int i = 0; i < declarations.count; ++i)
        {
            const auto& declared = declarations.first[i];
            const auto child = params.getChild (i);
            EXPECT_EQ (declared.index, i) << declared.name << " is declared out of enum order";
            EXPECT_EQ (child.getType().toString(), juce::String (declared.name));
            EXPECT_TRUE (names.insert (declared.name).second) << declared.name << " is declared twice";
            EXPECT_EQ (child[StateKeys::pMin], declared.min) << declared.name;
            EXPECT_EQ (child[StateKeys::pMax], declared.max) << declared.name;
            EXPECT_EQ (child[StateKeys::pDefault], declared.defaultValue) << declared.name;
        }
    }
}

// A declared value text and its reading agree: the text of a value typed back
// gives the value again, to the text's rounding.
TEST (KindDeclarations, ValueTextsReadBack)
{
    for (int k = 0; k < numUnitKinds; ++k)
        for (int i = 0; i < declaredParameters (k).count; ++i)
        {
            const auto& declared = declaredParameters (k).first[i];
            if (declared.text == nullptr || declared.parse == nullptr)
                continue;
            SCOPED_TRACE (juce::String (unitNames[(size_t) k]) + " " + declared.name);
            const auto min = (float) (double) declared.min, max = (float) (double) declared.max;
            const auto value = (float) (double) declared.defaultValue;
            const auto text = declared.text (value, min, max);
            const auto readBack = declared.parse (text.getFloatValue(), min, max);
            if (std::isnan (readBack))
                continue; // a text the reading does not take keeps the value
            EXPECT_EQ (declared.text (readBack, min, max), text) << value;
        }
}

// The tests, the benchmarks and the fuzz seeds place one unit of every kind,
// on as many boards as the kinds need (everyKindBoards). Each kind is on one
// board, in type order; on each, every unit stands in its slot, within its
// row and beside the others, with all of its host parameters, and a cell is
// left free for a panel to move to.
TEST (EveryKindBoard, HoldsEveryKindOnce)
{
    const auto boards = everyKindBoards();
    int nextType = 0;
    for (size_t b = 0; b < boards.size(); ++b)
    {
        SCOPED_TRACE ("board " + std::to_string (b + 1));
        ASSERT_FALSE (boards[b].empty());
        PlexionAudioProcessor p;
        placeLayout (p, boards[b]);
        std::vector<bool> taken ((size_t) numSlots, false);
        for (const auto& [type, slot] : boards[b])
        {
            SCOPED_TRACE (unitNames[(size_t) type]);
            EXPECT_EQ (type, nextType++);
            const int width = unitKinds[(size_t) type].width;
            ASSERT_TRUE (juce::isPositiveAndBelow (slot, numSlots));
            ASSERT_LE (slot % numBoardColumns + width, numBoardColumns) << "past the end of its row";
            for (int cell = slot; cell < slot + width; ++cell)
            {
                EXPECT_FALSE (taken[(size_t) cell]) << "cell " << cell << " holds two units";
                taken[(size_t) cell] = true;
            }
            const auto* unit = p.getNodeInSlot (slot);
            ASSERT_NE (unit, nullptr);
            EXPECT_EQ (unit->getName(), unitNames[(size_t) type]);
            for (int i = 0; i < unit->getNumParameters(); ++i)
                EXPECT_NE (unit->getHostParameter (i), nullptr) << "parameter " << i;
        }
        EXPECT_NE (std::count (taken.begin(), taken.end(), false), 0) << "no free cell";
    }
    EXPECT_EQ (nextType, numUnitKinds);
}

// How kinds of any widths and sizes are laid out, worked out by hand. The
// first lists start with kinds that take 20 cells of each row (3, 3, 6, 5 and
// 3 cells, then 3, 5, five of 2 and two of 1), as the kinds of the first
// fourteen type indices do.
TEST (EveryKindBoard, KindsOfAnyWidthGoOnAsManyBoardsAsTheyNeed)
{
    std::vector<KindSize> fourteen;
    for (const int width : {3, 3, 6, 5, 3, 3, 5, 2, 2, 2, 2, 2, 1, 1})
        fourteen.push_back ({width, 1});
    const auto plus = [&fourteen] (std::vector<KindSize> added)
    {
        auto kinds = fourteen;
        kinds.insert (kinds.end(), added.begin(), added.end());
        return kinds;
    };
    const auto same = [] (int n, KindSize kind) { return std::vector<KindSize> ((size_t) n, kind); };

    struct Case
    {
        const char* kinds;
        std::vector<KindSize> sizes;
        // Per board, its number of units and the slot of its last.
        std::vector<std::pair<int, int>> boards;
    };
    const Case cases[] = {
        {"fourteen", fourteen, {{14, 40}}},
        {"fourteen and one of 1 cell", plus ({{1, 1}}), {{15, 41}}},
        {"fourteen and two of 1 cell", plus ({{1, 1}, {1, 1}}), {{15, 41}, {1, 0}}},
        {"fourteen and one of 2 cells", plus ({{2, 1}}), {{14, 40}, {1, 0}}},
        {"fourteen and one of 21 cells, then one of 1", plus ({{21, 1}, {1, 1}}), {{14, 40}, {2, 21}}},
        {"43 of 1 cell: the last cell stays free", same (43, {1, 1}), {{41, 40}, {2, 1}}},
        {"4 of 21 cells", same (4, {21, 1}), {{1, 0}, {1, 0}, {1, 0}, {1, 0}}},
        {"3 of 11 cells", same (3, {11, 1}), {{2, 21}, {1, 0}}},
        {"10 of 64 parameters: 4 bind 256 of the 300", same (10, {1, 64}), {{4, 3}, {4, 3}, {2, 1}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.kinds);
        const auto boards = boardsFor (c.sizes);
        ASSERT_EQ (boards.size(), c.boards.size());
        int type = 0;
        for (size_t b = 0; b < boards.size(); ++b)
        {
            ASSERT_EQ ((int) boards[b].size(), c.boards[b].first) << "board " << b + 1;
            EXPECT_EQ (boards[b].back().slot, c.boards[b].second) << "board " << b + 1;
            for (const auto& unit : boards[b])
                EXPECT_EQ (unit.type, type++);
        }
    }
}
