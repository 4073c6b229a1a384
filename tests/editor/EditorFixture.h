#pragma once

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "editor/PlexionEditor.h"
#include "kit/KitTestSupport.h"
#include "editor/panels/PXPanel.h"

#include <atomic>
#include <functional>
#include <thread>

// A mouse event at a position of a component, as its handlers receive it.
inline juce::MouseEvent mouseEventAt (juce::Component& c, juce::Point<int> position,
                                      juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier, bool dragged = false)
{
    const auto p = position.toFloat();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c,
                             juce::Time::getCurrentTime(), p, juce::Time::getCurrentTime(), 1, dragged);
}

// A prepared processor and its editor at a fixed scale, built without a
// display.
struct EditorFixture : ::testing::Test
{
    explicit EditorFixture (float scale = 0.75f) : editorScale (scale) {}

    void SetUp() override
    {
        processor.prepareToPlay (48000.0, 512);
        editor = std::make_unique<PlexionEditor> (processor, editorScale);
    }

    void TearDown() override { editor.reset(); }

    Board& board() { return editor->getBoard(); }

    // Runs the message loop until the board's rebuild timer, started by the
    // last change of the slots, has had its turn (a timer of the same
    // interval started after it has fired ticks times, see
    // dispatchTimerTicks) and then until the board has rebuilt its panels,
    // however long a loaded machine takes. A check that a change gives no
    // rebuild, or only one, can follow.
    void settle (int ticks = 1)
    {
        EXPECT_TRUE (dispatchTimerTicks (ticks, Board::rebuildDelayMs));
        EXPECT_TRUE (dispatchUntil ([this] { return editor == nullptr || !board().isDetached(); }))
            << "the board did not rebuild its panels";
    }

    // Creates a unit through the processor and waits for its panel.
    PXPanel* place (const juce::String& kind, int slot)
    {
        placeUnit (processor, kind, slot);
        settle();
        return panelAt (slot);
    }

    PXPanel* panelAt (int slot)
    {
        const juce::Point<int> cell = slot > 20 ? juce::Point<int> (slot - 21, 1) : juce::Point<int> (slot, 0);
        for (auto& panel : board().getPanels())
            if (panel->getGridPosition() == cell)
                return panel.get();
        return nullptr;
    }

    // The kinds and slots the panels show, in panel order.
    juce::StringArray panelSummary()
    {
        juce::StringArray result;
        for (auto& panel : board().getPanels())
        {
            const auto c = panel->getGridPosition();
            result.add (panel->getName() + "@" + juce::String (c.y * 21 + c.x));
        }
        return result;
    }

    // The same for the processor's units, in slot order.
    juce::StringArray unitSummary()
    {
        juce::StringArray result;
        for (int slot = 0; slot < numSlots; ++slot)
            if (auto* unit = processor.getNodeInSlot (slot))
                result.add (unit->getName() + "@" + juce::String (slot));
        return result;
    }

    float editorScale;
    PlexionAudioProcessor processor;
    std::unique_ptr<PlexionEditor> editor;
};

// The host state of a prepared processor with units of these kinds in these
// slots.
inline juce::MemoryBlock boardStateOf (std::initializer_list<std::pair<const char*, int>> units)
{
    PlexionAudioProcessor p;
    p.prepareToPlay (48000.0, 512);
    for (auto [kind, slot] : units)
        placeUnit (p, kind, slot);
    juce::MemoryBlock state;
    p.getStateInformation (state);
    return state;
}

// A host's threads around an open editor: audio blocks (a 750 Hz square wave
// at 0.9 into the main input, 256 samples, then half a millisecond's pause)
// run on a thread of their own for the object's lifetime, and runHostRounds
// makes the host's calls on another thread while the message thread runs its
// loop.
class HostThreads
{
public:
    explicit HostThreads (PlexionAudioProcessor& p) : processor (p)
    {
        audio = std::thread ([this] { playAudio(); });
    }

    ~HostThreads() { stopAudio(); }

    void stopAudio()
    {
        audioStop = true;
        if (audio.joinable())
            audio.join();
    }

    // Runs hostRound (i) for i = 0 .. rounds - 1 on the host's thread, with a
    // pause of 1 to 17 ms after every second round, so that the message
    // thread sometimes meets one change and sometimes a burst. Meanwhile the
    // message thread runs its loop in steps of 5 ms and, after each, calls
    // editorStep (n) for n = 1, 2, ... (the user's part). Returns when the
    // last round is done.
    void runHostRounds (int rounds, const std::function<void (int)>& hostRound, const std::function<void (int)>& editorStep = {})
    {
        std::atomic<bool> hostDone {false};
        std::thread host (
            [&]
            {
                for (int i = 0; i < rounds; ++i)
                {
                    hostRound (i);
                    if (i % 2 == 1)
                        std::this_thread::sleep_for (std::chrono::milliseconds (1 + i % 17));
                }
                hostDone = true;
            });
        for (int step = 1; !hostDone; ++step)
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
            if (editorStep)
                editorStep (step);
        }
        host.join();
    }

private:
    void playAudio()
    {
        juce::AudioBuffer<float> buffer (4, 256);
        while (!audioStop)
        {
            buffer.clear();
            for (int i = 0; i < 256; ++i)
                buffer.setSample (0, i, i % 64 < 32 ? 0.9f : -0.9f);
            runBlock (processor, buffer);
            std::this_thread::sleep_for (std::chrono::microseconds (500));
        }
    }

    PlexionAudioProcessor& processor;
    std::atomic<bool> audioStop {false};
    std::thread audio;
};
