/*
 * Checks that Tessaly and Nimbrel units process audio with no heap call and no mutex lock, across
 * four sample rates and three block sizes. For each combination, a fresh processor with a test
 * play head gets one unit and runs 24 blocks. Before each block, the tempo, the play state and a
 * parameter change are applied outside any guard, and a one-sample host block pushes the transport
 * through. Only the unit's own process call runs inside a RealtimeGuard, which must then report
 * zero heap and lock calls.
 */
#include <gtest/gtest.h>

#include "RealtimeGuard.h"
#include "TestSupport.h"
#include "units/audio/NimbrelNode.h"
#include "units/audio/TessalyNode.h"

#include <cmath>

TEST (DelayReverbRealtime, NoAllocationOrLockWhileProcessing)
{
    SKIP_UNLESS_REALTIME_GUARD_COUNTS();
    // Stops the test if RealtimeGuard::isWorking reports false, before any zero-count assertion is
    // checked.
    ASSERT_TRUE (RealtimeGuard::isWorking());

    struct Change
    {
        int parameter;
        float value;
    };
    // Parameter changes that make the units re-steer glides, retune filters,
    // resize and re-aim their tanks inside process; transport stops and
    // non-finite samples that make them empty their lines.
    const std::vector<Change> tessalyChanges {{TessalyNode::delay, 1.5f},    {TessalyNode::focus, 1.0f},
                                              {TessalyNode::delay, 0.0005f}, {TessalyNode::feedback, 0.99f},
                                              {TessalyNode::focus, 0.0f},    {TessalyNode::mix, 1.0f}};
    const std::vector<Change> nimbrelChanges {{NimbrelNode::vibe, 1.2f},       {NimbrelNode::decay, 18.0f},
                                              {NimbrelNode::preDelay, 500.0f}, {NimbrelNode::highCut, 200.0f},
                                              {NimbrelNode::damping, 1.0f},    {NimbrelNode::preDelay, 0.0f},
                                              {NimbrelNode::lowCut, 1500.0f},  {NimbrelNode::vibe, 0.3f}};
    // Indexed by b % 10, so block 13 uses 500 BPM, and the zero tempo comes up at blocks 9 and 19.
    const double tempos[] = {20.0, 999.0, 37.0, 500.0, 120.0, 79.0, 81.0, 240.0, 300.0, 0.0};

    for (const char* kind : {"Tessaly", "Nimbrel"})
        for (const double rate : {22050.0, 44100.0, 96000.0, 192000.0})
            for (const int blockSize : {1, 64, 8192})
            {
                TempDataFolder data;
                PlexionAudioProcessor p;
                TestPlayHead head;
                p.setPlayHead (&head);
                p.prepareToPlay (rate, blockSize);
                auto* unit = placeUnit (p, kind, 0);
                ASSERT_NE (unit, nullptr);
                const auto& changes = juce::String (kind) == "Tessaly" ? tessalyChanges : nimbrelChanges;

                // side is never written, and hostBlock is a single sample, enough to run one
                // processor block.
                juce::AudioBuffer<float> block (2, blockSize), side (2, blockSize), hostBlock (2, 1);
                juce::MidiBuffer midi;
                juce::Random random (1);
                for (int b = 0; b < 24; ++b)
                {
                    // The transport copy is refreshed by a processor block.
                    head.info.setBpm (tempos[b % 10]);
                    // The transport stops on every fourth block: b = 3, 7, 11 and so on.
                    head.info.setIsPlaying (b % 4 != 3);
                    hostBlock.clear();
                    runBlock (p, hostBlock);
                    // Changes cycle by b modulo the list's length, so for Tessaly's six entries
                    // block 7 sets focus to 1.0.
                    const auto& c = changes[(size_t) b % changes.size()];
                    setUnitParameter (*unit, c.parameter, c.value);

                    for (int ch = 0; ch < 2; ++ch)
                        for (int i = 0; i < blockSize; ++i)
                            block.setSample (ch, i, random.nextFloat() - 0.5f);
                    // A non-finite sample now and then: the unit empties its
                    // lines over the blocks that follow.
                    if (b % 7 == 5)
                        block.setSample (1, blockSize / 2, std::nanf (""));

                    // The guard is made only after the buffer is filled and the parameter set, so
                    // it measures process alone.
                    RealtimeGuard guard;
                    unit->process (block, side, midi);
                    ASSERT_EQ (guard.heapCalls(), 0) << kind << " " << rate << " Hz, block " << blockSize << ", #" << b;
                    ASSERT_EQ (guard.lockCalls(), 0) << kind << " " << rate << " Hz, block " << blockSize << ", #" << b;
                }
                // head is destroyed before p at the end of this iteration, so the processor is
                // first left with no pointer to it.
                p.setPlayHead (nullptr);
            }
}
