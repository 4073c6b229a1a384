#include <gtest/gtest.h>

#include "PanelTestSupport.h"
#include "editor/panels/CVWriterPanel.h"
#include "units/modulation/CVWriterNode.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

using namespace paneltest;

namespace
{
// The change gestures a host sees, by host parameter index, from any thread.
struct GestureLog : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        add ("+" + juce::String (index));
    }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { add ("-" + juce::String (index)); }

    void add (const juce::String& e)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        events.add (e);
    }

    juce::String take()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return std::exchange (events, {}).joinIntoString (" ");
    }

    std::mutex mutex;
    juce::StringArray events;
};

// An LFO in slot 0 (host parameters 0..2) and a CVWriter in slot 2 (host
// parameters 3..6 for "cv_1".."cv_4"); a play head the tests start and stop.
struct CVWriterPanelTest : EditorFixture
{
    void SetUp() override
    {
        processor.setPlayHead (&playHead);
        EditorFixture::SetUp();
        placeUnit (processor, "LFO", 0);
        placeUnit (processor, "CVWriter", 2);
        settle();
        processor.addListener (&log);
    }

    void TearDown() override
    {
        processor.removeListener (&log);
        EditorFixture::TearDown();
        processor.setPlayHead (nullptr);
    }

    CVWriterPanel& panel() { return *dynamic_cast<CVWriterPanel*> (panelAt (2)); }
    CVWriterNode& unit() { return *dynamic_cast<CVWriterNode*> (processor.getNodeInSlot (2)); }
    int hostIndexOf (int input) { return unit().getFirstHostParameter() + input - 1; }

    void patchInput (int input)
    {
        auto& lfo = *processor.getNodeInSlot (0);
        const juce::ScopedLock sl (processor.getCallbackLock());
        patchCable (*jackOf (processor, lfo, "normalRate"), *jackOf (processor, unit(), "cv_" + juce::String (input) + "_in"));
    }

    void clickWrite() { kittest::click (panel().getWriteButton(), {24.0f, 23.0f}); }

    // The unit watches the transport on a 33 ms timer: the change counts once
    // that timer has had several turns, however late a busy machine runs it.
    void setPlaying (bool playing)
    {
        playHead.info.setIsPlaying (playing);
        runSilentBlocks (processor, 1, 512);
        struct Ticker : juce::Timer
        {
            void timerCallback() override { ++ticks; }
            int ticks = 0;
        } ticker;
        ticker.startTimer (33);
        EXPECT_TRUE (dispatchUntil ([&ticker] { return ticker.ticks >= 3; }, 30000)) << "the transport timer's turns";
        settle();
    }

    // "+i" for a begun gesture on input i's parameter, "-i" for an ended one.
    juce::String gestures()
    {
        auto text = log.take();
        for (int input = 1; input <= 4; ++input)
            text = text.replace (juce::String (hostIndexOf (input)), "cv" + juce::String (input));
        return text;
    }

    TestPlayHead playHead;
    GestureLog log;
};
} // namespace

TEST_F (CVWriterPanelTest, LayoutAtBothWidthsAndRows)
{
    placeUnit (processor, "CVWriter", 21);
    placeUnit (processor, "CVWriter", 22);
    settle();

    // Slot 22 gives a 70-pixel panel, slots 2 and 21 69-pixel ones.
    struct Case
    {
        int slot, width, height, jackX, buttonX;
    };
    for (auto c : {Case {2, 69, 372, 18, 9}, Case {21, 69, 370, 18, 9}, Case {22, 70, 370, 19, 10}})
    {
        SCOPED_TRACE (c.slot);
        auto* p = dynamic_cast<CVWriterPanel*> (panelAt (c.slot));
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getName(), "CVWriter");
        ASSERT_EQ (p->getWidth(), c.width);
        ASSERT_EQ (p->getHeight(), c.height);
        const int ys[] = {28, 79, 131, 183};
        for (int i = 0; i < 4; ++i)
        {
            const auto name = "cv" + juce::String (i + 1);
            EXPECT_EQ (p->getJack (i).getName(), name);
            EXPECT_EQ (p->getJack (i).getBounds(), juce::Rectangle<int> (c.jackX, ys[i], 32, 32));
            ASSERT_NE (captionNamed (*p, name), nullptr);
            EXPECT_EQ (captionNamed (*p, name)->getBounds(), juce::Rectangle<int> (0, ys[i] + 30, c.width, 15));
        }
        EXPECT_EQ (p->getWriteButton().getBounds(), juce::Rectangle<int> (c.buttonX, c.height - 100, 49, 46));
    }
}

TEST_F (CVWriterPanelTest, GesturesOnlyOnPatchedInputsAndAllEnded)
{
    patchInput (1);
    patchInput (3);

    // Two quick clicks: on, then off.
    clickWrite();
    EXPECT_EQ (panel().getWriteButton().getState(), 1);
    EXPECT_TRUE (unit().isWriting());
    EXPECT_EQ (gestures(), "+cv1 +cv3");
    clickWrite();
    EXPECT_FALSE (unit().isWriting());
    EXPECT_EQ (gestures(), "-cv1 -cv3");

    // Unplugging an input while writing ends its gesture: patching holds the
    // callback lock, so the host hears of it from the message thread.
    clickWrite();
    EXPECT_EQ (gestures(), "+cv1 +cv3");
    {
        const juce::ScopedLock sl (processor.getCallbackLock());
        jackOf (processor, unit(), "cv_3_in")->disconnect();
    }
    EXPECT_EQ (gestures(), "");
    dispatchPostedMessages();
    EXPECT_EQ (gestures(), "-cv3");
    clickWrite();
    EXPECT_EQ (gestures(), "-cv1");

    // So does removing the source unit while writing.
    patchInput (3);
    clickWrite();
    EXPECT_EQ (gestures(), "+cv1 +cv3");
    // The removal hands the host parameters out anew: the gestures end on the
    // ones they began on.
    const auto ended = "-" + juce::String (hostIndexOf (1)) + " -" + juce::String (hostIndexOf (3));
    board().changeUnits ([&] { processor.removeNode (0); });
    settle();
    // At the unit's next transport tick, however late a busy machine runs it.
    juce::StringArray seen;
    EXPECT_TRUE (dispatchUntil (
        [&]
        {
            seen.addTokens (log.take(), " ", {});
            seen.removeEmptyStrings();
            return seen.size() >= 2;
        },
        30000));
    EXPECT_EQ (seen.joinIntoString (" "), ended);
    EXPECT_TRUE (unit().isWriting()) << "writing goes on; there is nothing left to write";
    clickWrite();
    EXPECT_EQ (gestures(), "");
}

TEST_F (CVWriterPanelTest, HostStopPutsTheLampOutAndEndsTheGestures)
{
    patchInput (1);
    setPlaying (true);
    clickWrite();
    EXPECT_EQ (gestures(), "+cv1");

    // A rebuilt panel shows the unit still writing.
    placeUnit (processor, "Gain", 5);
    settle();
    EXPECT_EQ (panel().getWriteButton().getState(), 1);

    setPlaying (false);
    EXPECT_FALSE (unit().isWriting());
    EXPECT_EQ (panel().getWriteButton().getState(), 0);
    EXPECT_EQ (gestures(), "-cv1");
}

TEST_F (CVWriterPanelTest, StopCallbackOutlivesNoPanel)
{
    patchInput (2);
    setPlaying (true);
    clickWrite();

    // The editor closes while the unit writes; the host stops afterwards.
    editor.reset();
    setPlaying (false);
    EXPECT_FALSE (unit().isWriting());
    EXPECT_EQ (gestures(), "+cv2 -cv2");
}

// The write key is pressed while the host's thread holds its lock and is about
// to restore, which waits for the board's lock of its units (uiLock). The
// host hears of the gestures only after the panel let go of that lock: the
// restore goes on, and the host's callback gets its lock afterwards.
TEST_F (CVWriterPanelTest, TheWriteKeysGesturesReachALockingHostAfterTheBoardsLock)
{
    patchInput (1);
    settle();
    // An empty board that names no parameter value: the restore tells the
    // host of no value, only of its display.
    const auto state = binaryXml ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Plexion><nodes/></Plexion>");
    HostThatLocksInItsCallbacks host;
    processor.addListener (&host);

    std::atomic<bool> clicked {false}, restored {false};
    std::atomic<bool> holding {false};
    std::thread hostThread (
        [&]
        {
            const std::lock_guard<std::recursive_mutex> hostLock (host.lock);
            holding = true;
            // Until the write key's gesture waits for the host, or the key
            // has been handled without one.
            while (!host.waitedFor.load() && !clicked.load())
                std::this_thread::yield();
            processor.setStateInformation (state.getData(), (int) state.getSize());
            restored = true;
        });
    ASSERT_TRUE (waitOffTheMessageThread ([&] { return holding.load(); }));
    clickWrite();
    clicked = true;
    hostThread.join();
    EXPECT_TRUE (restored.load());
    EXPECT_FALSE (host.gaveUp.load()) << "the host's callback waited for the board while the board waited for the host";
    processor.removeListener (&host);
    settle();
}
