#include <gtest/gtest.h>

#include "TestSupport.h"
#include "engine/Constants.h"
#include "engine/NodeBase.h"
#include "engine/UnitPresetFormat.h"

// The stored forms pinned byte for byte: the host state of each board of
// every kind (full-board.state, then full-board-2.state, ... when the kinds
// need more boards) with cables patched and no value at its default, each
// kind's default node tree as XML, and each kind's default tree as unit
// preset (".pxp") bytes, one after the other.
// Jack ids are fresh UUIDs, so they are renumbered in order of appearance
// before the comparison; everything else must match the files under
// tests/engine/golden/ exactly. PLEXION_WRITE_GOLDEN=1 writes the files
// instead (only when the stored forms are meant to change).

namespace
{
juce::File goldenFolder() { return juce::File (PLEXION_TEST_SOURCE_DIR).getChildFile ("engine/golden"); }

void expectMatchesGolden (const juce::MemoryBlock& actual, const juce::String& fileName)
{
    const auto file = goldenFolder().getChildFile (fileName);
    if (juce::SystemStats::getEnvironmentVariable ("PLEXION_WRITE_GOLDEN", {}) == "1")
    {
        file.getParentDirectory().createDirectory();
        ASSERT_TRUE (file.replaceWithData (actual.getData(), actual.getSize())) << file.getFullPathName();
        return;
    }

    juce::MemoryBlock expected;
    ASSERT_TRUE (file.loadFileAsData (expected)) << "missing " << file.getFullPathName();
    if (expected == actual)
        return;

    size_t firstDifference = 0;
    const auto* a = static_cast<const char*> (actual.getData());
    const auto* e = static_cast<const char*> (expected.getData());
    while (firstDifference < juce::jmin (actual.getSize(), expected.getSize()) && a[firstDifference] == e[firstDifference])
        ++firstDifference;
    const auto from = firstDifference > 80 ? firstDifference - 80 : 0;
    ADD_FAILURE() << fileName << ": " << actual.getSize() << " bytes, expected " << expected.getSize()
                  << "; first difference at byte " << firstDifference
                  << "\nactual:   " << juce::String (a + from, juce::jmin ((size_t) 200, actual.getSize() - from))
                  << "\nexpected: " << juce::String (e + from, juce::jmin ((size_t) 200, expected.getSize() - from));
}
} // namespace

TEST (StateBytes, FullBoardHostStateIsPinned)
{
    const auto boards = everyKindBoards();
    for (int b = 0; b < (int) boards.size(); ++b)
    {
        const auto fileName = boardFileName ("full-board", b, ".state");
        SCOPED_TRACE (fileName);
        PlexionAudioProcessor p;
        p.prepareToPlay (48000.0, 128);
        for (const auto& [k, slot] : boards[(size_t) b])
        {
            auto* unit = placeUnit (p, unitNames[(size_t) k], slot);
            ASSERT_NE (unit, nullptr) << unitNames[(size_t) k];
            ASSERT_FALSE (unit->isPlaceholder()) << unitNames[(size_t) k];
        }
        // A spread of values away from the defaults, through the host as
        // automation would set them, once every unit is placed: a unit placed
        // later binds the host parameters again, and CVWriter, which follows
        // none of its own, gives them back its values then.
        for (const auto& [k, slot] : boards[(size_t) b])
        {
            auto* unit = p.getNodeInSlot (slot);
            for (int i = 0; i < unit->getNumParameters(); ++i)
                if (auto* host = unit->getHostParameter (i))
                    host->setValueNotifyingHost (std::fmod (0.137f + 0.291f * (float) (i + 3 * k), 1.0f));
        }
        patchEveryOutput (p);

        juce::MemoryBlock block;
        p.getStateInformation (block);
        expectMatchesGolden (renumberJackIds (block, "jack"), fileName);
        p.releaseResources();
    }
}

TEST (StateBytes, DefaultTreesAndUnitPresetsArePinned)
{
    juce::String xml;
    juce::MemoryBlock presets;
    for (int k = 0; k < numUnitKinds; ++k)
    {
        const auto tree = unitKinds[(size_t) k].createDefaultState();
        xml << tree.toXmlString();
        const auto preset = UnitPresetFormat::write (tree);
        presets.append (preset.getData(), preset.getSize());
    }
    expectMatchesGolden (renumberJackIds ({xml.toRawUTF8(), xml.getNumBytesAsUTF8()}, "jack"), "default-trees.xml");
    expectMatchesGolden (renumberJackIds (presets, "jack"), "default-unit-presets.bin");
}
