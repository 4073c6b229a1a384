#include <gtest/gtest.h>

#include "dsp/QuadReverbTank.h"
#include "dsp/ReverbTank.h"

#include <juce_core/juce_core.h>

// The four-lane tank computes, lane by lane, what four ReverbTanks with the
// same settings compute, sample for sample, through glides, resizes and
// changes of decay and damping.
TEST (QuadReverbTank, EachLaneIsAReverbTank)
{
    using Lanes = QuadReverbTank::Lanes;
    const std::array<bool, 4> firstChannel {true, false, true, false};

    for (const float rate : {22050.0f, 48000.0f, 192000.0f})
    {
        QuadReverbTank quad;
        std::array<ReverbTank, 4> single;
        quad.prepare (rate, firstChannel);
        for (int lane = 0; lane < 4; ++lane)
            single[(size_t) lane].prepare (rate, firstChannel[(size_t) lane]);

        // Settings as a unit makes them, then changed while sound rings.
        auto apply = [&] (float decay, float damping, float size, float preDelay)
        {
            quad.setDamping (damping);
            quad.setSize (size);
            quad.setPreDelay (preDelay);
            for (int lane = 0; lane < 4; ++lane)
            {
                auto& tank = single[(size_t) lane];
                const float laneDecay = lane < 2 ? decay : 0.9f * decay;
                quad.setDecay (lane, laneDecay);
                tank.setDecay (laneDecay);
                tank.setDamping (damping);
                tank.setSize (size);
                tank.setPreDelay (preDelay);
            }
        };
        struct Settings
        {
            float decay, damping, size, preDelay;
        };
        const Settings steps[] = {
            {3.0f, 0.0f, 1.0f, 30.0f}, {18.0f, 0.3f, 1.2f, 500.0f}, {0.1f, 1.0f, 0.3f, 0.0f}, {6.0f, 0.5f, 0.5f, 120.0f}};

        juce::Random random (2);
        const int stepLength = (int) (0.4f * rate);
        for (const auto& s : steps)
        {
            apply (s.decay, s.damping, s.size, s.preDelay);
            for (int n = 0; n < stepLength; ++n)
            {
                alignas (16) float in[4], out[4];
                for (auto& x : in)
                    x = n < stepLength / 4 ? random.nextFloat() - 0.5f : 0.0f;
                quad.processSample (Lanes::fromRawArray (in)).copyToRawArray (out);
                for (int lane = 0; lane < 4; ++lane)
                    ASSERT_EQ (out[lane], single[(size_t) lane].processSample (in[lane]))
                        << rate << " lane " << lane << " sample " << n << " decay " << s.decay;
            }
        }

        // Silence empties the tail but keeps the settings.
        quad.silence();
        alignas (16) float out[4];
        quad.processSample (Lanes::expand (0.0f)).copyToRawArray (out);
        for (float v : out)
            EXPECT_EQ (v, 0.0f);
        EXPECT_EQ (quad.getDecay (2), 0.9f * 6.0f);
    }
}
