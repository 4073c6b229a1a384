#include <gtest/gtest.h>

#include "TestSupport.h"
#include "EditorWindowFixture.h"
#include "GuiHarness.h"
#include "editor/PatchSurface.h"
#include "editor/PlexionEditor.h"
#include "editor/panels/PXPanel.h"
#include "kit/KRJack.h"
#include "kit/KRKnob.h"

#include <atomic>
#include <thread>

// The whole editor under a long mixed workload: a board of every unit kind
// with cables, audio running, the host restoring states and changing programs
// from its own thread while real X input drags knobs and moves panels.
// PLEXION_SOAK_ROUNDS sets the number of host calls (the default is a short
// run for CI; 500 is the long one).
namespace
{
using gui::pump;

int soakRounds()
{
    const auto text = juce::SystemStats::getEnvironmentVariable ("PLEXION_SOAK_ROUNDS", "60");
    return juce::jmax (4, text.getIntValue());
}

// The units of a layout in other cells: each row's units in mirror order from
// the row's other end, or the two rows swapped. Either fits wherever the
// layout fits.
BoardLayout mirrored (const BoardLayout& layout)
{
    BoardLayout result;
    for (const auto& [type, slot] : layout)
    {
        const int row = slot / numBoardColumns, column = slot % numBoardColumns;
        result.push_back ({type, row * numBoardColumns + numBoardColumns - column - unitKinds[(size_t) type].width});
    }
    return result;
}

BoardLayout rowsSwapped (const BoardLayout& layout)
{
    BoardLayout result;
    for (const auto& [type, slot] : layout)
    {
        const int row = slot / numBoardColumns, column = slot % numBoardColumns;
        result.push_back ({type, (numBoardRows - 1 - row) * numBoardColumns + column});
    }
    return result;
}

int countBoundParameters (PlexionAudioProcessor& p)
{
    int n = 0;
    for (auto* unit : p.getNodes())
        n += unit->isPlaceholder() ? 0 : unit->getNumParameters();
    return juce::jmin (n, numGenericParameters);
}

// Sets every bound host parameter to a value of its own.
void setParameters (PlexionAudioProcessor& p, juce::uint32 seed)
{
    juce::Random random ((juce::int64) seed);
    for (int i = 0; i < countBoundParameters (p); ++i)
        p.getHostParameter (i)->setValueNotifyingHost (random.nextFloat());
}

// A board built on a processor of its own: the units of the layout, every
// output patched, parameters set; its state as a host saves it.
juce::MemoryBlock boardState (const BoardLayout& layout, juce::uint32 seed)
{
    PlexionAudioProcessor p;
    p.prepareToPlay (48000.0, 512);
    placeLayout (p, layout);
    patchEveryOutput (p);
    setParameters (p, seed);
    juce::MemoryBlock state;
    p.getStateInformation (state);
    return state;
}

// Whether some unit's output could be patched to another unit's input.
bool canPatch (PlexionAudioProcessor& p)
{
    const juce::ScopedLock sl (p.getCallbackLock());
    const auto jacks = p.getJacks();
    for (auto* out : jacks)
        for (auto* in : jacks)
            if (!out->isInput() && in->isInput() && in->getNode() != out->getNode())
                return true;
    return false;
}

juce::String unitText (const NodeBase& unit) { return unit.getName() + "@" + juce::String (unit.getSlot()); }

// What a board is, as the host and the user see it: the units in their slots,
// the cables, the host parameters' names and values.
struct BoardSummary
{
    juce::StringArray units, cables, parameterNames;
    std::vector<float> parameterValues;
};

BoardSummary summarise (PlexionAudioProcessor& p)
{
    const juce::ScopedLock sl (p.getCallbackLock());
    BoardSummary s;
    for (int slot = 0; slot < numSlots; ++slot)
        if (auto* unit = p.getNodeInSlot (slot))
            s.units.add (unitText (*unit));
    for (auto* jack : p.getJacks())
        if (auto* peer = jack->getConnected(); peer != nullptr && jack->isInput())
            s.cables.add (unitText (*peer->getNode()) + ":" + peer->getName() + " -> " + unitText (*jack->getNode()) + ":" +
                          jack->getName());
    s.cables.sort (false);
    for (int i = 0; i < countBoundParameters (p); ++i)
    {
        s.parameterNames.add (p.getHostParameter (i)->getName (64));
        s.parameterValues.push_back (p.getHostParameter (i)->get());
    }
    return s;
}

BoardSummary summarise (const juce::MemoryBlock& state)
{
    PlexionAudioProcessor p;
    p.prepareToPlay (48000.0, 512);
    p.setStateInformation (state.getData(), (int) state.getSize());
    return summarise (p);
}

void expectSameBoard (const BoardSummary& actual, const BoardSummary& expected)
{
    EXPECT_EQ (actual.units.joinIntoString (", "), expected.units.joinIntoString (", "));
    EXPECT_EQ (actual.cables.joinIntoString ("\n"), expected.cables.joinIntoString ("\n"));
    EXPECT_EQ (actual.parameterNames.joinIntoString (", "), expected.parameterNames.joinIntoString (", "));
    ASSERT_EQ (actual.parameterValues.size(), expected.parameterValues.size());
    for (size_t i = 0; i < actual.parameterValues.size(); ++i)
        EXPECT_NEAR (actual.parameterValues[i], expected.parameterValues[i], 1.0e-4f) << expected.parameterNames[(int) i];
}

template <typename Widget> std::vector<Widget*> findWidgets (juce::Component& root)
{
    std::vector<Widget*> found;
    std::function<void (juce::Component&)> visit = [&] (juce::Component& c)
    {
        for (auto* child : c.getChildren())
        {
            if (auto* w = dynamic_cast<Widget*> (child))
                found.push_back (w);
            visit (*child);
        }
    };
    visit (root);
    return found;
}

// A soak of each board of every kind (the test's parameter: the board's
// index).
struct Soak : gui::EditorWindowTest, ::testing::WithParamInterface<int>
{
    // The board shows the processor's units, and the knobs have taken the
    // host values (they do so on a timer once the changes pause).
    bool settled()
    {
        const bool attached = EditorWindowTest::settled();
        gui::waitForTimerTicks (4);
        return attached;
    }

    // Runs a host call on a thread of its own, as a host does, while the
    // message loop runs.
    void onHostThread (const std::function<void()>& call)
    {
        std::atomic<bool> done {false};
        std::thread host (
            [&]
            {
                call();
                done = true;
            });
        while (!done)
            pump (5);
        host.join();
    }

    // The panels show the processor's units, bound to them, their knobs to
    // the units' host parameters with the parameters' values, their jacks to
    // the units' jack records; the cable layer draws the registry's cables.
    void expectEditorShowsProcessor()
    {
        ASSERT_TRUE (settled());
        const juce::ScopedLock sl (processor.getCallbackLock());
        juce::StringArray shown;
        for (auto& panel : board().getPanels())
        {
            const auto cell = panel->getGridPosition();
            const int slot = cell.y * numBoardColumns + cell.x;
            shown.add (panel->getName() + "@" + juce::String (slot));
            auto* unit = processor.getNodeInSlot (slot);
            ASSERT_EQ (panel->getNode(), unit) << panel->getName();

            const int first = unit->getFirstHostParameter();
            for (auto* knob : findWidgets<KRKnob> (*panel))
                if (auto* parameter = knob->getParameter())
                {
                    bool ownParameter = false;
                    for (int i = 0; i < unit->getNumParameters() && first + i < numGenericParameters; ++i)
                        ownParameter = ownParameter || processor.getHostParameter (first + i) == parameter;
                    EXPECT_TRUE (ownParameter) << panel->getName() << " knob " << knob->getName();
                    auto expected = parameter->minValue + (parameter->maxValue - parameter->minValue) * parameter->get();
                    if (knob->isStepped())
                        expected = std::round (expected);
                    EXPECT_NEAR (knob->getValue(), expected, 1.0e-3f * (parameter->maxValue - parameter->minValue))
                        << panel->getName() << " knob " << knob->getName();
                }
            for (auto* jack : panel->findJacks())
            {
                ASSERT_TRUE (jack->isLinked()) << panel->getName() << " jack " << jack->getName();
                EXPECT_EQ (jack->getNodeIO()->getNode(), unit) << panel->getName() << " jack " << jack->getName();
                EXPECT_EQ (board().findJackWidget (jack->getId()), jack);
            }
        }
        juce::StringArray units;
        for (int slot = 0; slot < numSlots; ++slot)
            if (auto* unit = processor.getNodeInSlot (slot))
                units.add (unitText (*unit));
        EXPECT_EQ (shown.joinIntoString (", "), units.joinIntoString (", "));

        auto cable = [] (const juce::String& a, const juce::String& b) { return a < b ? a + " " + b : b + " " + a; };
        juce::StringArray patched, drawn;
        for (auto* jack : processor.getJacks())
            if (auto* peer = jack->getConnected(); peer != nullptr && jack->isInput())
                patched.add (cable (jack->getIdString(), peer->getIdString()));
        for (auto& [first, second] : board().getPatchSurface().getConnections())
            drawn.add (cable (first, second));
        patched.sort (false);
        drawn.sort (false);
        EXPECT_EQ (drawn.joinIntoString ("\n"), patched.joinIntoString ("\n"));
    }

    // A press on the panel itself (not on one of its controls) in its first
    // cell, in panel coordinates; nothing when the controls cover it.
    std::optional<juce::Point<int>> grabPoint (PXPanel& panel)
    {
        for (const int y : {20, 60, PXPanel::naturalHeight / 2, PXPanel::naturalHeight - 30, 100, 300})
            for (const int x : {20, 40, 10, 55})
                if (panel.getComponentAt (juce::Point<int> (x, y)) == &panel)
                    return juce::Point<int> (x, y);
        return std::nullopt;
    }

    // Turns one of the knobs the board shows now.
    bool turnAKnob (int step)
    {
        std::vector<KRKnob*> knobs;
        for (auto& panel : board().getPanels())
            for (auto* knob : findWidgets<KRKnob> (*panel))
                if (knob->isShowing() && knob->getParameter() != nullptr)
                    knobs.push_back (knob);
        if (knobs.empty())
            return false;
        turnKnob (gui::screenCentre (*knobs[(size_t) step % knobs.size()]), step % 2 == 0 ? -1 : 1);
        return true;
    }

    // Presses a knob's centre, goes up to the top of its sweep and on round
    // past its end on the left (-1, the minimum) or right (1, the maximum).
    // Screen points only: the panels may be rebuilt during the turn.
    static void turnKnob (juce::Point<int> centre, int direction)
    {
        gui::mouseMove (centre);
        gui::mouseDown();
        for (const auto offset : {juce::Point<int> (0, -8), {0, -25}, {18, -18}, {25, 0}, {18, 18}, {8, 25}})
            gui::mouseMove (centre + juce::Point<int> (offset.x * direction, offset.y));
        gui::mouseUp();
    }

    // Presses and holds a panel that has a free cell beside it, then moves it
    // there by one cell and releases.
    bool moveAPanel (int step)
    {
        const auto& panels = board().getPanels();
        for (size_t n = 0; n < panels.size(); ++n)
        {
            auto& panel = *panels[(n + (size_t) step) % panels.size()];
            const auto cell = panel.getGridPosition();
            for (const int direction : {1, -1})
            {
                if (!board().canPlace (cell + juce::Point<int> (direction, 0), panel.getWidthInSlots(), &panel))
                    continue;
                const auto grab = grabPoint (panel);
                if (!grab)
                    continue;
                const auto from = gui::screenPoint (panel, *grab);
                const auto to = from + juce::Point<int> (direction * (int) std::lround (69.5f * editor->getScale()), 0);
                // From here on the message loop runs, and a host restore may
                // rebuild the panels at any time: only the screen points and
                // this pointer, which a rebuild clears, are used.
                const juce::Component::SafePointer<PXPanel> held (&panel);
                gui::mouseMove (from);
                gui::mouseDown();
                // Held until the panel follows the pointer, or is gone.
                gui::waitUntil ([&held] { return held == nullptr || held->isInMoveMode(); });
                for (int i = 1; i <= 6; ++i)
                    gui::mouseMove (from + (to - from) * i / 6);
                gui::mouseUp();
                return true;
            }
        }
        return false;
    }
};
} // namespace

TEST_P (Soak, RestoresProgramChangesAndUserInputTogether)
{
    // The board on screen: a board of every kind, patched the way the editor
    // patches.
    const auto layout = everyKindBoards()[(size_t) GetParam()];
    placeLayout (processor, layout);
    ASSERT_TRUE (settled());
    ASSERT_TRUE (board().changeUnits ([this] { patchEveryOutput (processor); }));
    setParameters (processor, 1);
    ASSERT_TRUE (settled());
    juce::MemoryBlock stateA;
    processor.getStateInformation (stateA);

    const auto stateB = boardState (mirrored (layout), 2);
    ASSERT_FALSE (HasFailure());

    // Programs: the same kinds elsewhere and a small board (a Tessaly, a Gain
    // and an LFO from the third cell on).
    const auto factory = presetsFolder().getChildFile ("Factory");
    factory.createDirectory();
    const auto programA = boardState (rowsSwapped (layout), 3);
    const auto programB =
        boardState ({{getUnitTypeIndex ("Tessaly"), 2}, {getUnitTypeIndex ("Gain"), 5}, {getUnitTypeIndex ("LFO"), 7}}, 4);
    factory.getChildFile ("a.pxpat").replaceWithData (programA.getData(), programA.getSize());
    factory.getChildFile ("b.pxpat").replaceWithData (programB.getData(), programB.getSize());
    processor.refreshPresetList();
    ASSERT_EQ (processor.getNumPrograms(), 2);

    const auto summaryA = summarise (stateA);
    EXPECT_EQ (summaryA.units.size(), (int) layout.size());
    EXPECT_EQ (summaryA.cables.isEmpty(), !canPatch (processor));
    gui::saveSnapshot (*editor, boardFileName ("soak-start", GetParam()));

    const int rounds = soakRounds();
    std::atomic<bool> hostDone {false};
    const auto startTime = juce::Time::getMillisecondCounter();
    std::thread host (
        [&]
        {
            for (int i = 0; i < rounds; ++i)
            {
                if (i % 4 == 3)
                    processor.setCurrentProgram ((i / 4) % 2);
                else
                {
                    const auto& state = i % 2 == 0 ? stateB : stateA;
                    processor.setStateInformation (state.getData(), (int) state.getSize());
                }
                std::this_thread::sleep_for (std::chrono::milliseconds ((i % 13) * 4));
            }
            hostDone = true;
        });

    int knobTurns = 0, panelMoves = 0;
    for (int step = 0; !hostDone || step < 3; ++step)
    {
        if (step % 3 == 2)
            panelMoves += moveAPanel (step) ? 1 : 0;
        else
            knobTurns += turnAKnob (step) ? 1 : 0;
        editor->repaint();
        pump (5);
    }
    host.join();
    std::cout << "[ soak ] " << rounds << " host calls, " << knobTurns << " knob turns, " << panelMoves << " panel moves, "
              << (juce::Time::getMillisecondCounter() - startTime) << " ms, " << board().getNumPanelRebuilds()
              << " panel rebuilds" << std::endl;

    // Whatever the last host call and gestures left, the editor shows it.
    expectEditorShowsProcessor();
    gui::saveSnapshot (*editor, boardFileName ("soak-end", GetParam()));

    // A last restore from the host's thread: the board is exactly that state.
    onHostThread ([&] { processor.setStateInformation (stateA.getData(), (int) stateA.getSize()); });
    expectEditorShowsProcessor();
    expectSameBoard (summarise (processor), summaryA);

    // And the editor still takes input: a knob turns its unit's parameter
    // (on a board with one) and a panel moves. The knob is held by its
    // panel's slot and its name.
    int knobSlot = -1;
    juce::String knobName;
    bool anyKnob = false;
    for (auto& panel : board().getPanels())
        for (auto* k : findWidgets<KRKnob> (*panel))
        {
            anyKnob = anyKnob || (!k->isStepped() && k->getParameter() != nullptr);
            if (knobSlot < 0 && !k->isStepped() && k->getParameter() != nullptr && k->isShowing() &&
                findNamed<KRKnob> (*panel, k->getName()) == k)
            {
                knobSlot = panel->getGridPosition().y * numBoardColumns + panel->getGridPosition().x;
                knobName = k->getName();
            }
        }
    ASSERT_EQ (knobSlot >= 0, anyKnob);
    if (anyKnob)
    {
        auto knob = holdWidget<KRKnob> (knobSlot, knobName);
        SCOPED_TRACE ("slot " + juce::String (knobSlot) + " knob " + knobName);
        // The host parameter belongs to the processor: no rebuild frees it.
        auto* parameter = knob->getParameter();
        const float before = parameter->get();
        turnKnob (gui::screenCentre (*knob), before < 0.5f ? 1 : -1);
        EXPECT_TRUE (gui::waitUntil ([&] { return std::abs (parameter->get() - before) > 0.1f; }));
        ASSERT_TRUE (settled());
        auto* unit = processor.getNodeInSlot (knobSlot);
        ASSERT_NE (unit, nullptr);
        int index = -1;
        for (int i = 0; i < unit->getNumParameters(); ++i)
            if (processor.getHostParameter (unit->getFirstHostParameter() + i) == parameter)
                index = i;
        ASSERT_GE (index, 0);
        EXPECT_NEAR (unit->getParameterValue (index), knob->getValue(), 1.0e-3f * (parameter->maxValue - parameter->minValue));
        expectEditorShowsProcessor();
    }

    ASSERT_TRUE (moveAPanel (0));
    EXPECT_TRUE (gui::waitUntil ([&] { return summarise (processor).units != summaryA.units; }));
    expectEditorShowsProcessor();
}

INSTANTIATE_TEST_SUITE_P (EveryKindBoard, Soak, ::testing::Range (0, (int) everyKindBoards().size()),
                          [] (const ::testing::TestParamInfo<int>& info) { return "board" + std::to_string (info.param + 1); });
