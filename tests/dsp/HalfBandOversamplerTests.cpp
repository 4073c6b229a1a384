/*
 * Runs HalfBandOversampler and juce::dsp::Oversampling side by side on identical stereo noise,
 * once for each of one, two and three stages. Each round compares the upsampled blocks for exact
 * equality, applies the same tanh shaping to both at the high rate, then compares the downsampled
 * samples. Filter state carries from one round to the next, so any drift between the two paths
 * shows up in later rounds.
 */
#include <gtest/gtest.h>

#include "dsp/HalfBandOversampler.h"

// Up, a change at the high rate, and down again: the same samples as JUCE's
// own oversampling with the same design, for every stage count and for
// blocks of any length up to the prepared one.
TEST (HalfBandOversampler, SamplesMatchJuceOversampling)
{
    for (const int numStages : {1, 2, 3})
    {
        constexpr int maxBlock = 96;
        HalfBandOversampler ours;
        ours.prepare (numStages, maxBlock);
        // The second argument is the stage count, not the factor, so three stages run at 8x. The
        // final true selects JUCE's maximum-quality variant of the polyphase IIR design.
        juce::dsp::Oversampling<float> juceOversampling (2, (size_t) numStages,
                                                         juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true);
        juceOversampling.initProcessing ((size_t) maxBlock);

        // A fixed seed makes every run feed the same noise, so a failing round can be reproduced.
        juce::Random random (3);
        // The 30 rounds walk this list five times in the same order, mixing full blocks with one,
        // seven and other partial lengths.
        const int lengths[] = {96, 1, 7, 64, 96, 33};
        for (int round = 0; round < 30; ++round)
        {
            const int n = lengths[round % 6];
            juce::AudioBuffer<float> a (2, n), b (2, n);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                    a.setSample (ch, i, random.nextFloat() - 0.5f);
            // b starts as an exact copy of a; each oversampler then works in place on its own
            // buffer.
            b.makeCopyOf (a);

            juce::dsp::AudioBlock<float> blockA (a), blockB (b);
            auto upA = ours.processSamplesUp (blockA);
            auto upB = juceOversampling.processSamplesUp (blockB);
            ASSERT_EQ (upA.getNumSamples(), upB.getNumSamples());
            for (size_t ch = 0; ch < 2; ++ch)
                for (size_t i = 0; i < upA.getNumSamples(); ++i)
                {
                    // ASSERT_EQ compares floats exactly, so both paths must do the same arithmetic
                    // in the same order.
                    ASSERT_EQ (upA.getSample ((int) ch, (int) i), upB.getSample ((int) ch, (int) i))
                        << numStages << " stages, round " << round << " at " << i;
                    // The same nonlinearity is written into both upsampled blocks, so the down
                    // path filters new content rather than a plain round trip.
                    for (auto* up : {&upA, &upB})
                        up->setSample ((int) ch, (int) i, std::tanh (2.0f * up->getSample ((int) ch, (int) i)));
                }
            // The result is written back through blockA into a, which is what the loop below
            // checks against b.
            ours.processSamplesDown (blockA);
            juceOversampling.processSamplesDown (blockB);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                    ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i))
                        << numStages << " stages, round " << round << " at " << i;
        }
    }
}
