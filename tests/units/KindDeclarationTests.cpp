#include <gtest/gtest.h>

#include "engine/Constants.h"
#include "engine/NodeState.h"
#include "testing/TestBoards.h"
#include "units/UnitDeclarations.h"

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

// The tests, the benchmarks and the fuzz seeds place one unit of every kind on
// one board (everyKindSlots). A kind that no longer fits would be left out of
// all of them without a word: see docs/adding-a-unit.md, section 5, for what
// to do then.
TEST (EveryKindBoard, HoldsEveryKindOnce)
{
    PlexionAudioProcessor p;
    placeEveryKind (p);
    const auto slots = everyKindSlots();
    ASSERT_EQ (slots.size(), (size_t) numUnitKinds);
    for (int k = 0; k < numUnitKinds; ++k)
    {
        SCOPED_TRACE (unitNames[(size_t) k]);
        ASSERT_LT (slots[(size_t) k], numSlots)
            << "the kinds no longer fit one board of " << numBoardRows << " x " << numBoardColumns << " cells";
        const auto* unit = p.getNodeInSlot (slots[(size_t) k]);
        ASSERT_NE (unit, nullptr);
        EXPECT_EQ (unit->getName(), unitNames[(size_t) k]);
    }
}
