#include <gtest/gtest.h>

#include "BoardChangePauses.h"
#include "PatchingFixture.h"

#include <chrono>

// The editor's own edits (a cable patched, a unit dropped, moved or removed),
// made on the message thread while a host restore or a program load is paused
// between its two holds of the callback lock.
namespace
{
// The units of the board with the number of their patched jacks, read under
// the callback lock (safe from any thread while no swap is under way).
juce::String unitsAndCables (PlexionAudioProcessor& p)
{
    const juce::ScopedLock sl (p.getCallbackLock());
    const auto jacks = p.getJacks();
    juce::StringArray units;
    for (auto* unit : p.getNodes())
    {
        if (unit->isPlaceholder())
            continue;
        int patched = 0;
        for (auto* jack : jacks)
            patched += jack->getNode() == unit && jack->getConnected() != nullptr ? 1 : 0;
        units.add (unit->getName() + "@" + juce::String (unit->getSlot()) + "/" + juce::String (patched));
    }
    return units.joinIntoString (" ");
}

// A save as one board: its units and cables, and whether it is bypassed. A
// save that mixes two boards shows one board's units with the other's
// parameters.
juce::String wholeBoardIn (const juce::MemoryBlock& state)
{
    PlexionAudioProcessor reader;
    reader.setStateInformation (state.getData(), (int) state.getSize());
    return unitsAndCables (reader) + (reader.getHostParameter (masterBypassIndex)->get() > 0.5f ? " bypassed" : "");
}

// How long an edit that should wait for the paused restore is given to show
// that it does not: a correct edit never ends in the pause, a faulty one ends
// (or changes the board) in microseconds.
constexpr auto editWindow = std::chrono::milliseconds (300);

struct BoardEditsDuringRestore : PatchingFixture
{
    // The program file stays out of the other tests' folders.
    TempDataFolder data;

    // A board pixel inside a cell of the top row.
    juce::Point<int> boardPointOf (juce::Point<int> cell)
    {
        for (int x = 0; x < board().getWidth(); x += 2)
            for (int y = 0; y < board().getHeight(); y += 8)
                if (Board::cellAt (board().toLogical ({x, y})) == cell)
                    return {x + 4, y + 8};
        ADD_FAILURE() << "no board pixel in cell " << cell.toString();
        return {};
    }
};
} // namespace

// Each edit waits for the board change under way (the board being replaced
// does not change meanwhile), then is dropped: it was aimed at the board the
// panels showed, which the restore replaced. A save taken meanwhile holds one
// whole board, and the panels show the new one.
TEST_F (BoardEditsDuringRestore, EditsWaitForTheRestoreAndAreDropped)
{
    // The board the editor shows: LFO@0 patched to Sweep@2, LFO@5 and
    // Sweep@7 unpatched.
    place ("LFO", 0);
    place ("Sweep", 2);
    place ("LFO", 5);
    place ("Sweep", 7);
    patch (jack (0, "1x"), jack (2, "cutoff_cv"));
    ASSERT_EQ (unitsAndCables (processor), "LFO@0/1 Sweep@2/1 LFO@5/0 Sweep@7/0");
    const auto shown = saveState (processor);

    // The board that replaces it: nothing in the slots the edits aim at, and
    // bypassed, so that a mixed save shows.
    const auto replacing = [&]
    {
        PlexionAudioProcessor source;
        source.prepareToPlay (48000.0, 512);
        placeUnit (source, "Charger", 30);
        source.getHostParameter (masterBypassIndex)->setValueNotifyingHost (1.0f);
        return saveState (source);
    }();
    const auto factory = presetsFolder().getChildFile ("Factory");
    factory.createDirectory();
    ASSERT_TRUE (factory.getChildFile ("replacing.pxpat").replaceWithData (replacing.getData(), replacing.getSize()));
    processor.refreshPresetList();
    ASSERT_EQ (processor.getNumPrograms(), 1);

    const juce::StringArray wholeBoards {wholeBoardIn (shown), wholeBoardIn (replacing)};
    ASSERT_EQ (wholeBoards[1], "Charger@30/0 bypassed");

    using SourceDetails = juce::DragAndDropTarget::SourceDetails;
    juce::Component dragSource;
    const SourceDetails gainOverCell15 (juce::String ("Gain"), &dragSource, boardPointOf ({15, 0}));

    // Each edit as the user makes it: begun before the restore (a press, a
    // drag under way) and finished while it is paused.
    struct Case
    {
        const char* edit;
        std::function<void()> begin, finish;
    };
    const Case cases[] = {
        {"patching a cable", [&] { dragFrom (jack (5, "1x"), boardCentreOf (jack (7, "cutoff_cv")), false); },
         [&]
         {
             auto& from = jack (5, "1x");
             from.mouseUp (mouseEventAt (from, from.getLocalPoint (&board(), boardCentreOf (jack (7, "cutoff_cv")))));
         }},
        {"dropping a unit", [&] { board().itemDragMove (gainOverCell15); }, [&] { board().itemDropped (gainOverCell15); }},
        {"moving a unit",
         [&] {
             board().dragPanel (*panelAt (7), boardPointOf ({12, 0}));
         },
         [&] { board().dropPanel (*panelAt (12)); }},
        {"removing a patched unit", [] {}, [&] { board().removeUnitOf (*panelAt (0)); }},
    };
    for (const bool programLoad : {false, true})
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.edit) + (programLoad ? " during a program load" : " during a restore"));
            processor.setStateInformation (shown.getData(), (int) shown.getSize());
            settle();
            ASSERT_EQ (unitsAndCables (processor), "LFO@0/1 Sweep@2/1 LFO@5/0 Sweep@7/0");
            c.begin();

            PauseBeforeSwap pause;
            processor.setRestoreObserver (&pause);
            std::unique_ptr<Background> restore;
            if (programLoad)
                processor.setCurrentProgram (0);
            else
                restore = std::make_unique<Background> (
                    [&] { processor.setStateInformation (replacing.getData(), (int) replacing.getSize()); });
            ASSERT_TRUE (pause.waitForArrival (1));
            const auto replaced = unitsAndCables (processor);
            juce::MemoryBlock savedMeanwhile;
            Background save ([&] { savedMeanwhile = saveState (processor); });

            // The edit runs on this (the message) thread; another thread
            // watches the board being replaced and lets the restore go on
            // once the edit has ended, changed that board or had its window.
            std::atomic<bool> editBegun {false}, editEnded {false}, endedInPause {false};
            juce::String duringPause;
            std::thread releaser (
                [&]
                {
                    while (!editBegun.load())
                        std::this_thread::yield();
                    const auto until = std::chrono::steady_clock::now() + editWindow;
                    while (!editEnded.load() && unitsAndCables (processor) == replaced &&
                           std::chrono::steady_clock::now() < until)
                        std::this_thread::yield();
                    endedInPause = editEnded.load();
                    duringPause = unitsAndCables (processor);
                    pause.released = true;
                });
            editBegun = true;
            c.finish();
            editEnded = true;
            releaser.join();
            if (restore != nullptr)
                restore->join();
            save.join();
            EXPECT_TRUE (dispatchUntil ([&] { return !processor.isProgramChangePending(); }));
            processor.setRestoreObserver (nullptr);
            settle();

            EXPECT_FALSE (endedInPause.load()) << "the edit did not wait for the board change under way";
            EXPECT_EQ (duringPause, replaced) << "the edit changed the board being replaced";
            EXPECT_FALSE (pause.gaveUp.load());
            EXPECT_EQ (unitsAndCables (processor), "Charger@30/0") << "the edit landed on the new board";
            EXPECT_EQ (panelSummary(), unitSummary());
            EXPECT_TRUE (wholeBoards.contains (wholeBoardIn (savedMeanwhile))) << wholeBoardIn (savedMeanwhile);
        }
}
