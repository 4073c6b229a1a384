#include <gtest/gtest.h>

#include "RealtimeGuard.h"
#include "TestSupport.h"

// An output's display value is the mean of the first samples of the block just
// written, never of samples beyond the block or the buffer.
TEST (OutputDisplayValue, MeanOfTheBlocksFirstSamples)
{
    struct Case
    {
        const char* what;
        int bufferLength, blockLength;
        float expected;
    };
    // The buffer holds 0.25 in its first 16 samples, 1 in the next 16 and 9
    // after them.
    const Case cases[] = {
        {"a long block averages 32 samples", 64, 64, 0.625f},
        {"a 16-sample block averages only its own samples", 64, 16, 0.25f},
        {"a block longer than the buffer reads only the buffer", 20, 64, (16 * 0.25f + 4.0f) / 20.0f},
        {"one sample", 64, 1, 0.25f},
    };

    for (const auto& c : cases)
    {
        FakeOutputJack out (c.bufferLength, 9.0f);
        for (int i = 0; i < juce::jmin (32, c.bufferLength); ++i)
            out.set (i, i < 16 ? 0.25f : 1.0f);

        const RealtimeGuard guard;
        out.record.publishDisplayValue (c.blockLength);
        EXPECT_EQ (guard.heapCalls(), 0) << c.what;
        EXPECT_EQ (guard.lockCalls(), 0) << c.what;
        EXPECT_FLOAT_EQ (out.record.getDisplayValue(), c.expected) << c.what;
    }

    // An empty block, or a record without a buffer, keeps the last value.
    FakeOutputJack out (64, 0.5f);
    out.record.publishDisplayValue (64);
    out.fill (3.0f);
    out.record.publishDisplayValue (0);
    EXPECT_EQ (out.record.getDisplayValue(), 0.5f);
    NodeIO unexposed;
    unexposed.publishDisplayValue (64);
    EXPECT_EQ (unexposed.getDisplayValue(), 0.0f);
}

// The processor publishes every output after its unit's block, with the host
// block's length, and across a re-prepare that reallocates the buffers.
TEST (OutputDisplayValue, PublishedByTheProcessorForEveryOutput)
{
    PlexionAudioProcessor p;
    p.prepareToPlay (48000.0, 512);
    auto* lfo = placeUnit (p, "LFO", 0);
    auto* adsr = placeUnit (p, "Adsr", 2);
    auto* dispatcher = placeUnit (p, "Dispatcher", 4);
    ASSERT_TRUE (lfo && adsr && dispatcher);
    patchCable (*jackOf (p, *lfo, "normalRate"), *jackOf (p, *dispatcher, "in"));

    auto expectPublished = [&] (int blockLength)
    {
        for (auto* jack : p.getJacks())
        {
            if (jack->isInput() || !jack->hasBuffer())
                continue;
            const int n = juce::jmin (32, blockLength, jack->getBufferLength());
            float sum = 0.0f;
            for (int i = 0; i < n; ++i)
                sum += jack->getBufferData()[i];
            EXPECT_FLOAT_EQ (jack->getDisplayValue(), sum / (float) n)
                << jack->getNode()->getName() << " " << jack->getName() << " block " << blockLength;
        }
    };

    for (int blockLength : {512, 16, 3})
    {
        runSilentBlocks (p, 4, blockLength);
        expectPublished (blockLength);
    }

    // The LFO's outputs move, so the check above saw real values.
    EXPECT_NE (jackOf (p, *lfo, "normalRate")->getDisplayValue(), 0.0f);

    p.prepareToPlay (44100.0, 64);
    runSilentBlocks (p, 3, 64);
    expectPublished (64);
}
