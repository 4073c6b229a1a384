/*
 * Exercises the envelope follower node: its default state tree, how the attack and release values
 * become per-sample rise and fall fractions, and the tanh(3 × envelope) output. It also covers amp
 * scaling, side-chain selection, cutoff limiting at low sample rates, host parameter changes, jack
 * buffers after a re-prepare, and recovery from non-finite input. Most tests drive the unit
 * directly through `follow`, which feeds `BlockRunner` blocks built by `sineOnMain` or an inline
 * lambda. Two tests instead build the unit inside a `PlexionAudioProcessor` through `createNode`.
 */
#include <gtest/gtest.h>

#include "UnitTestSupport.h"
#include "units/modulation/EnvFollowerNode.h"

namespace
{
// Node type index handed to `createNode` so the processor builds an `EnvFollowerNode` in the
// chosen slot.
constexpr int envFollowerType = 9;

// `offset` is the absolute index of the block's first sample, so consecutive blocks continue the
// sine without a phase jump.
void fillSine (juce::AudioBuffer<float>& b, int channel, float amplitude, float frequency, float rate, int offset)
{
    for (int i = 0; i < b.getNumSamples(); ++i)
        b.setSample (channel, i,
                     amplitude * std::sin (juce::MathConstants<float>::twoPi * frequency * (float) (offset + i) / rate));
}

// Runs a follower over seconds of input; per block, make fills main and side.
template <typename Make>
std::vector<float> follow (EnvFollowerNode& unit, float rate, float seconds, Make&& make, int blockSize = 256)
{
    // Output length is rounded up to whole blocks. For example, 0.05 s at 44100 Hz is 2205
    // samples, which runs 9 blocks and collects 2304 samples.
    BlockRunner runner (blockSize);
    std::vector<float> out;
    const int total = (int) (seconds * rate);
    for (int done = 0; done < total; done += blockSize)
    {
        // Both buffers are cleared every block, so `make` only writes the signal it wants and
        // everything else stays silent.
        runner.main.clear();
        runner.side.clear();
        make (runner.main, runner.side, done);
        runner.run (unit);
        // Only channel 0 of the output buffer is collected, `blockSize` samples per block.
        const auto* data = unit.getOutputBuffer().getReadPointer (0);
        out.insert (out.end(), data, data + blockSize);
    }
    return out;
}

// Puts the same sine on both main channels and leaves the side-chain silent.
auto sineOnMain (float amplitude, float frequency = 1000.0f, float rate = 44100.0f)
{
    return [=] (juce::AudioBuffer<float>& main, juce::AudioBuffer<float>&, int offset)
    {
        fillSine (main, 0, amplitude, frequency, rate, offset);
        fillSine (main, 1, amplitude, frequency, rate, offset);
    };
}
} // namespace

TEST (EnvFollower, DefaultStateTree)
{
    const auto tree = EnvFollowerNode::createDefaultState();
    EXPECT_EQ (tree.getType().toString(), "EnvFollower");
    const auto params = tree.getChildWithName ("params");
    const char* names[] = {"attack", "release", "lp_cutoff", "hp_cutoff", "amp", "use_sc"};
    ASSERT_EQ (params.getNumChildren(), 6);
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ (params.getChild (i).getType().toString(), names[i]);
        // Every parameter starts at its default value.
        EXPECT_EQ (params.getChild (i)["p_value"], params.getChild (i)["p_default"]);
    }
    // Children follow the order in `names`, so index 1 is release, 2 is lp_cutoff and 3 is
    // hp_cutoff.
    EXPECT_DOUBLE_EQ ((double) params.getChild (1)["p_default"], 0.9995);
    EXPECT_DOUBLE_EQ ((double) params.getChild (2)["p_default"], 20000.0);
    EXPECT_DOUBLE_EQ ((double) params.getChild (3)["p_skew_mag"], 0.1);
    const auto io = tree.getChildWithName ("io");
    ASSERT_EQ (io.getNumChildren(), 1);
    EXPECT_EQ (io.getChild (0).getType().toString(), "out");
    EXPECT_FALSE ((bool) io.getChild (0)["i_is_input"]);
}

TEST (EnvFollower, AttackStepIsTheRiseFractionOfTheFilteredInput)
{
    // The first filtered sample of an impulse is b0(low-pass) x b0(high-pass).
    const auto lp = juce::dsp::IIR::Coefficients<float>::makeLowPass (44100.0, 20000.0f, 0.70710677f);
    const auto hp = juce::dsp::IIR::Coefficients<float>::makeHighPass (44100.0, 20.0f, 0.70710677f);
    // The impulse has height 0.5, so the first filtered sample is the product of the two b0 terms
    // times 0.5.
    const float first = lp->coefficients[0] * hp->coefficients[0] * 0.5f;

    for (float attack : {0.8f, 0.5f})
    {
        // A stored attack value, as a restored state brings it.
        auto tree = EnvFollowerNode::createDefaultState();
        tree.getChildWithName ("params").getChild (0).setProperty ("p_value", (double) attack, nullptr);
        // The attack comes only from the stored tree. The rise coefficient must still be 1 −
        // attack, for example 0.2 for 0.8.
        EnvFollowerNode unit (nullptr, tree);
        unit.prepare (44100.0, 64, 2);
        EXPECT_FLOAT_EQ (unit.getRiseCoefficient(), 1.0f - attack);

        BlockRunner runner (64);
        runner.main.setSample (0, 0, 0.5f);
        runner.run (unit);
        // Starting from 0, the envelope rises by the rise fraction of |first|, and the output is
        // tanh of three times that.
        EXPECT_NEAR (unit.getOutputBuffer().getSample (0, 0), std::tanh (3.0f * (1.0f - attack) * std::abs (first)), 1e-6f);
    }
}

TEST (EnvFollower, ReleaseFallsByTheFallFractionPerSample)
{
    EnvFollowerNode unit (nullptr, {});
    unit.prepare (44100.0, 256, 2);
    const auto out = follow (unit, 44100.0f, 1.0f,
                             [] (auto& main, auto&, int offset)
                             {
                                 // Blocks start at multiples of 256, so the last block holding the
                                 // sine starts at 22016, and true silence begins at sample 22272.
                                 if (offset < 22050)
                                     fillSine (main, 0, 1.0f, 1000.0f, 44100.0f, offset),
                                         fillSine (main, 1, 1.0f, 1000.0f, 44100.0f, offset);
                             });

    // In silence, well after the filters have rung out: envelope x 0.9995 per sample.
    const size_t from = 22050 + 4410;
    // Inverting tanh(3 × envelope) recovers the envelope itself.
    const float before = std::atanh (out[from]) / 3.0f;
    const float after = std::atanh (out[from + 1000]) / 3.0f;
    // Over 1000 samples the envelope should shrink by 0.9995^1000, which is about 0.61.
    EXPECT_NEAR (after / before, std::pow (0.9995f, 1000.0f), 1e-3f);
}

TEST (EnvFollower, SineAtFullDetectorLevelHoldsNearTanh3)
{
    EnvFollowerNode unit (nullptr, {});
    unit.prepare (44100.0, 256, 2);
    // 0.5 s rounds up to 87 blocks, or 22272 samples. The last 2000 samples must sit in a narrow
    // band just under tanh(3).
    const auto out = follow (unit, 44100.0f, 0.5f, sineOnMain (0.5f));
    for (size_t i = out.size() - 2000; i < out.size(); ++i)
    {
        ASSERT_GT (out[i], 0.993f) << i;
        ASSERT_LT (out[i], 0.99506f) << i;
    }
}

TEST (EnvFollower, AmpAndCancellingChannels)
{
    struct Case
    {
        float amp;
        bool cancel;
    };
    EnvFollowerNode reference (nullptr, {});
    reference.prepare (44100.0, 256, 2);
    // The reference run uses the default amp and gives the baseline each case is compared with.
    const auto positive = follow (reference, 44100.0f, 0.1f, sineOnMain (0.3f));

    // Amp −1 should invert the output and amp 0 should silence it. In the cancel case channel 1 is
    // the negated sine, and the output is expected to be exactly zero.
    for (auto c : {Case {-1.0f, false}, Case {0.0f, false}, Case {1.0f, true}})
    {
        EnvFollowerNode unit (nullptr, {});
        unit.prepare (44100.0, 256, 2);
        unit.setParameterValue (EnvFollowerNode::amp, c.amp);
        const auto out = follow (unit, 44100.0f, 0.1f,
                                 [&] (auto& main, auto& side, int offset)
                                 {
                                     sineOnMain (0.3f) (main, side, offset);
                                     if (c.cancel)
                                         main.applyGain (1, 0, main.getNumSamples(), -1.0f);
                                 });
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_FLOAT_EQ (out[i], c.cancel ? 0.0f : c.amp * positive[i]) << c.amp << " " << i;
    }
}

TEST (EnvFollower, SideChainSelection)
{
    struct Case
    {
        float useSc;
        bool sideHasChannels;
        bool expectSignal;
    };
    // The main input is a sine only when the side-chain is absent; otherwise
    // main is silent and the side-chain carries the sine.
    for (auto c : {Case {1.0f, true, true}, Case {0.0f, true, false}, Case {0.5f, true, false}, Case {1.0f, false, true}})
    {
        EnvFollowerNode unit (nullptr, {});
        unit.prepare (44100.0, 128, 2);
        unit.setParameterValue (EnvFollowerNode::useSideChain, c.useSc);

        // A side buffer with zero channels stands for an absent side-chain bus.
        juce::AudioBuffer<float> main (2, 128), side (c.sideHasChannels ? 2 : 0, 128);
        juce::MidiBuffer midi;
        for (int block = 0; block < 40; ++block)
        {
            main.clear();
            side.clear();
            auto& carrier = c.sideHasChannels ? side : main;
            fillSine (carrier, 0, 0.5f, 1000.0f, 44100.0f, block * 128);
            fillSine (carrier, 1, 0.5f, 1000.0f, 44100.0f, block * 128);
            unit.process (main, side, midi);
        }
        // After 40 blocks of 128 samples, only the last output sample is checked.
        const float last = unit.getOutputBuffer().getSample (0, 127);
        if (c.expectSignal)
            EXPECT_GT (last, 0.99f) << c.useSc;
        else
            EXPECT_EQ (last, 0.0f) << c.useSc;
    }
}

TEST (EnvFollower, CutOffsStayBelowNyquistAtLowSampleRates)
{
    for (float rate : {22050.0f, 32000.0f, 44100.0f})
    {
        // At 22050 Hz and 32000 Hz, 20 kHz is above Nyquist and must be pulled below it. At 44100
        // Hz it already lies below.
        EXPECT_LT (EnvFollowerNode::limitCutoff (20000.0f, rate), rate / 2.0f);

        EnvFollowerNode unit (nullptr, {});
        unit.prepare (rate, 256, 2);
        const auto out = follow (unit, rate, 1.0f, sineOnMain (0.1f, 1000.0f, rate));

        // Detector peak 0.2: the output stays near tanh(0.6), finite.
        for (size_t i = out.size() / 2; i < out.size(); ++i)
        {
            ASSERT_TRUE (std::isfinite (out[i])) << rate;
            ASSERT_NEAR (out[i], std::tanh (0.6f), 0.03f) << rate << " " << i;
        }
    }
    // At 48 kHz, 20 kHz is below Nyquist and is returned unchanged.
    EXPECT_FLOAT_EQ (EnvFollowerNode::limitCutoff (20000.0f, 48000.0f), 20000.0f);
}

TEST (EnvFollower, HostChangesReachTheFiltersAndSwitches)
{
    PlexionAudioProcessor p;
    p.prepareToPlay (44100.0, 256);
    p.createNode (envFollowerType, 0);
    auto& unit = *dynamic_cast<EnvFollowerNode*> (p.getNodeInSlot (0));

    // "use_sc" at 0.5: stored as 1, not above 0.5 for the unit.
    setUnitParameter (unit, EnvFollowerNode::useSideChain, 0.5f);
    // Child 5 is use_sc in the saved tree.
    EXPECT_DOUBLE_EQ ((double) unit.getStateForSaving().getChildWithName ("params").getChild (5)["p_value"], 1.0);
    EXPECT_FLOAT_EQ (unit.getParameterValue (EnvFollowerNode::useSideChain), 0.5f);

    setUnitParameter (unit, EnvFollowerNode::releaseTime, 0.999f);
    // The fall coefficient is 1 − release, here 0.001.
    EXPECT_NEAR (unit.getFallCoefficient(), 1.0f - 0.999f, 1e-6f);

    // A 5 kHz sine: the low-pass moved to 100 Hz takes most of it away.
    const auto open = follow (unit, 44100.0f, 0.2f, sineOnMain (0.5f, 5000.0f));
    setUnitParameter (unit, EnvFollowerNode::lpCutoff, 100.0f);
    const auto closed = follow (unit, 44100.0f, 0.3f, sineOnMain (0.5f, 5000.0f));
    // With the default 20 kHz low-pass, the 5 kHz sine passes and the output nears tanh(3).
    EXPECT_GT (open.back(), 0.99f);
    EXPECT_LT (closed.back(), 0.1f);
}

TEST (EnvFollower, OutputJackFollowsTheBufferAndTheEnvelopeSurvivesPrepare)
{
    PlexionAudioProcessor p;
    p.prepareToPlay (44100.0, 256);
    p.createNode (envFollowerType, 3);
    auto& unit = *dynamic_cast<EnvFollowerNode*> (p.getNodeInSlot (3));
    follow (unit, 44100.0f, 0.05f, sineOnMain (0.5f));
    const float envelope = unit.getEnvelope();
    EXPECT_GT (envelope, 0.5f);

    // Re-preparing at a new rate and block size must resize the jack to 100 samples while keeping
    // the envelope value unchanged.
    p.prepareToPlay (48000.0, 100);
    auto* jack = jackOf (p, unit, "out");
    EXPECT_EQ (jack->getBufferLength(), 100);
    // The jack reads the unit's output buffer directly, by pointer.
    EXPECT_EQ (jack->getBufferData(), unit.getOutputBuffer().getReadPointer (0));
    EXPECT_EQ (unit.getEnvelope(), envelope);
}

TEST (EnvFollower, FollowsAgainAfterANonFiniteInputSample)
{
    // Without the repair the filters hold NaN and the envelope stands still.
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
    {
        EnvFollowerNode unit (nullptr, {});
        unit.prepare (44100.0, 256, 2);
        follow (unit, 44100.0f, 0.05f,
                [&] (juce::AudioBuffer<float>& main, juce::AudioBuffer<float>& side, int offset)
                {
                    sineOnMain (0.5f) (main, side, offset);
                    // The bad value goes into channel 0, sample 10, of the first block only.
                    if (offset == 0)
                        main.setSample (0, 10, bad);
                });
        // The empty lambda leaves both buffers cleared, giving 52 silent blocks for the envelope
        // to decay.
        const auto out = follow (unit, 44100.0f, 0.3f, [] (auto&...) {});
        EXPECT_TRUE (std::isfinite (out.back())) << bad;
        EXPECT_LT (out.back(), 0.05f) << bad << ": the envelope falls in silence";
    }
}
