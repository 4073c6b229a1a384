/*
 * Holds the audio path to the realtime guard. Every kind of fully patched board, fed host
 * automation and blocks of changing size, must allocate nothing and take no lock inside
 * processBlock. A VST2-wrapped CVWriter must tell the host its gestures and values from inside
 * blocks under the same rule. The guard itself must see a known allocation and lock. Totals are
 * compared around whole loops, so only calls made while a guard is alive count, and the test's own
 * unguarded buffers do not.
 */
#include <gtest/gtest.h>

#include "RealtimeGuard.h"
#include "TestSupport.h"
#include "kit/KitTestSupport.h"
#include "units/modulation/CVWriterNode.h"

using namespace StateKeys;

namespace
{
// Places the units of a board and patches every output jack to an input
// jack of another unit.
void buildFullBoard (PlexionAudioProcessor& p, const BoardLayout& layout)
{
    placeLayout (p, layout);
    patchEveryOutput (p);
}

int countBoundParameters (PlexionAudioProcessor& p)
{
    int n = 0;
    // Placeholder units are skipped; every other unit adds its parameter count.
    for (auto* node : p.getNodes())
        n += node->isPlaceholder() ? 0 : node->getNumParameters();
    return n;
}
} // namespace

TEST (RealtimeSafety, FullBoardAllocatesNothingAndTakesNoLockWhileProcessing)
{
    const auto boards = everyKindBoards();
    for (size_t b = 0; b < boards.size(); ++b)
    {
        SCOPED_TRACE ("board " + std::to_string (b + 1));
        PlexionAudioProcessor p;
        p.prepareToPlay (48000.0, 256);
        TestPlayHead head;
        head.info.setBpm (128.0);
        head.info.setIsPlaying (true);
        p.setPlayHead (&head);
        buildFullBoard (p, boards[b]);

        // Host parameters reach at most numGenericParameters, so automation drives only that many
        // even when the board binds more.
        const int numBound = juce::jmin (countBoundParameters (p), numGenericParameters);
        ASSERT_GT (numBound, 0);

        juce::Random random (42);
        juce::MidiBuffer midi;
        // Each block picks a size by block % 7, so block 9 gives 7. The sizes include 1, odd sizes
        // and sizes above the 256 prepared.
        const int sizes[] = {256, 1, 7, 64, 256, 300, 1024};

        const auto allocationsBefore = RealtimeGuard::allocations();
        const auto locksBefore = RealtimeGuard::locks();

        for (int block = 0; block < 200; ++block)
        {
            const int size = sizes[block % (int) std::size (sizes)];
            juce::AudioBuffer<float> buffer (4, size);
            for (int ch = 0; ch < 4; ++ch)
                for (int i = 0; i < size; ++i)
                    buffer.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);
            head.info.setPpqPosition (block * 0.25);

            // Taken before the guards, as a wrapper holds it, so this lock is not counted itself.
            const juce::ScopedLock sl (p.getCallbackLock());
            {
                // Automation delivered with the audio, as a VST3 host does. JUCE's
                // own parameter listener lock is taken here, so only allocations
                // are checked for this part.
                const RealtimeGuard guard (RealtimeGuard::allocationsOnly);
                for (int i = 0; i < numBound; ++i)
                    p.getHostParameter (i)->setValueNotifyingHost (random.nextFloat());
            }
            {
                const RealtimeGuard guard (RealtimeGuard::allocationsAndLocks);
                p.processBlock (buffer, midi);
            }

            // Only the two main channels are checked; channels 2 and 3 carry side-chain input.
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < size; ++i)
                    ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i))) << "block " << block;
        }

        EXPECT_EQ (RealtimeGuard::allocations() - allocationsBefore, 0);
        EXPECT_EQ (RealtimeGuard::locks() - locksBefore, 0);
        // head is destroyed before p, so the processor drops its pointer first.
        p.setPlayHead (nullptr);
    }
}

namespace
{
// A host that counts what it hears of host parameter 0, allocating nothing.
struct CountingHost : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { values += index == 0 ? 1 : 0; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++begins; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++ends; }
    // Atomic because the audio path updates them while the test thread reads them.
    std::atomic<int> values {0}, begins {0}, ends {0};
};
} // namespace

// A VST2 host takes a CVWriter's gestures and values inside its blocks: the
// audio thread tells them, allocating nothing and taking no lock.
TEST (RealtimeSafety, AVst2WriterTellsTheHostInsideItsBlocksWithoutAllocating)
{
    auto p = makeProcessorFor (juce::AudioProcessor::wrapperType_VST);
    p->prepareToPlay (48000.0, 256);
    auto* lfo = placeUnit (*p, "LFO", 3);
    auto* writer = dynamic_cast<CVWriterNode*> (placeUnit (*p, "CVWriter", 0));
    ASSERT_TRUE (lfo != nullptr && writer != nullptr);
    patchCable (*jackOf (*p, *lfo, "normalRate"), *jackOf (*p, *writer, "cv_1_in"));
    dispatchPostedMessages();
    juce::AudioBuffer<float> buffer (4, 256);
    juce::MidiBuffer midi;
    // The units' values, told at the first block, before the host listens.
    p->processBlock (buffer, midi);
    CountingHost host;
    p->addListener (&host);
    // Writing turns on outside any block, so the begin gesture must wait for the next block.
    switchWriting (*writer, true);
    EXPECT_EQ (host.begins.load(), 0) << "a gesture told outside a block";

    const auto allocationsBefore = RealtimeGuard::allocations();
    const auto locksBefore = RealtimeGuard::locks();
    // Each block runs under the callback lock with a full guard, so any allocation or lock inside
    // processBlock shows in the totals.
    const auto runBlock = [&]
    {
        buffer.clear();
        const juce::ScopedLock sl (p->getCallbackLock());
        const RealtimeGuard guard (RealtimeGuard::allocationsAndLocks);
        p->processBlock (buffer, midi);
    };
    // The write timer hands its values over every 8 ms.
    EXPECT_TRUE (dispatchUntil (
        [&]
        {
            runBlock();
            return host.values.load() >= 5;
        }));
    // However many blocks ran, the writing session told exactly one begin.
    EXPECT_EQ (host.begins.load(), 1);
    switchWriting (*writer, false);
    // One more block delivers the end gesture of switching off.
    runBlock();
    EXPECT_EQ (host.ends.load(), 1);
    EXPECT_EQ (RealtimeGuard::allocations() - allocationsBefore, 0);
    EXPECT_EQ (RealtimeGuard::locks() - locksBefore, 0);
    p->removeListener (&host);
    p.reset();
    dispatchPostedMessages();
}

TEST (RealtimeSafety, GuardSeesAllocationsAndLocks)
{
    SKIP_UNLESS_REALTIME_GUARD_COUNTS();
    EXPECT_TRUE (RealtimeGuard::isWorking());
    {
        const RealtimeGuard guard;
        auto v = std::make_unique<std::vector<int>> (100);
        juce::AudioBuffer<float> buffer (2, 64); // a JUCE heap block
        juce::CriticalSection cs;
        const juce::ScopedLock sl (cs);
        // The vector object, its 100 ints and the buffer's block give at least 2. The exact count
        // depends on the libraries, so this is only a lower bound.
        EXPECT_GE (guard.heapCalls(), 2);
        // The ScopedLock is the one counted lock.
        EXPECT_EQ (guard.lockCalls(), 1);
    }

    // The guard is gone and this thread's mode is back to 0, so the next allocation adds nothing.
    const auto after = RealtimeGuard::allocations();
    auto unguarded = std::make_unique<int> (1);
    EXPECT_EQ (RealtimeGuard::allocations(), after);
}
