/*
 * Tests the LFO node and the wavetables it reads: known table points, the three outputs at half,
 * normal and double rate, and square values at known phases. It also covers the effects of rate 0
 * and amp 0, random-waveform draw timing, phase resets on a waveform change, a single reseed from
 * the play position when the host starts, jack buffers after a resize, silence for out-of-list
 * waveforms, and units placed mid-playback. The `LfoTest` fixture owns a processor prepared at
 * 44100 Hz with 512-sample blocks, a `TestPlayHead`, and an LFO in slot 0. `collect` then runs
 * whole processor blocks and gathers one output.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "units/modulation/LFONode.h"
#include "dsp/Wavetables.h"

namespace
{
// A fresh processor, play head and slot-0 LFO are built for each test.
struct LfoTest : ::testing::Test
{
    PlexionAudioProcessor p;
    LFONode* lfo = nullptr;
    TestPlayHead head;

    void SetUp() override
    {
        p.prepareToPlay (44100.0, 512);
        p.setPlayHead (&head);
        lfo = dynamic_cast<LFONode*> (placeUnit (p, "LFO", 0));
        ASSERT_NE (lfo, nullptr);
    }
    // `head` is declared after `p` and is destroyed first, so the processor must drop its pointer
    // to it here.
    void TearDown() override { p.setPlayHead (nullptr); }

    // All three values go through the host path, with waveform first, since a waveform change
    // resets the phases.
    void set (float waveform, float rate, float amp)
    {
        setUnitParameter (*lfo, LFONode::waveform, waveform);
        setUnitParameter (*lfo, LFONode::rate, rate);
        setUnitParameter (*lfo, LFONode::amp, amp);
    }

    // Runs blocks through the whole processor and collects one output.
    std::vector<float> collect (int output, int samples)
    {
        std::vector<float> out;
        while ((int) out.size() < samples)
        {
            // Each block matches the prepared 512-sample size and is cleared, so only the LFO's
            // own output matters.
            juce::AudioBuffer<float> buffer (4, 512);
            buffer.clear();
            runBlock (p, buffer);
            const auto& b = lfo->getOutputBuffer (output);
            for (int i = 0; i < 512; ++i)
                out.push_back (b.getSample (0, i));
        }
        // Drops the surplus of the last block. For example, 1000 samples run two blocks (1024) and
        // are cut back to 1000.
        out.resize ((size_t) samples);
        return out;
    }
};
} // namespace

// Tables span 1024 points per cycle and interpolate between points at fractional indices. The
// square steps from 1 to −1 between 511 and 512, so 511.25 gives 1 − 2 × 0.25 = 0.5.
TEST (Wavetables, KnownPoints)
{
    const auto& tri = lfoTriangleTable();
    EXPECT_EQ (tri.getUnchecked (256.0f), 1.0f);
    EXPECT_EQ (tri.getUnchecked (768.0f), -1.0f);
    EXPECT_EQ (tri.getUnchecked (1023.0f), -0.00390625f);
    EXPECT_EQ (tri.getUnchecked (1023.5f), -0.00390625f) << "guard repeats the last point";

    const auto& saw = lfoSawTable();
    EXPECT_EQ (saw.getUnchecked (512.0f), 1.0f);
    EXPECT_EQ (saw.getUnchecked (513.0f), 1.001953125f);
    EXPECT_EQ (saw.getUnchecked (514.0f), -1.0f);
    EXPECT_EQ (saw.getUnchecked (1023.0f), -0.005859375f);

    const auto& sq = lfoSquareTable();
    EXPECT_EQ (sq.getUnchecked (511.0f), 1.0f);
    EXPECT_EQ (sq.getUnchecked (512.0f), -1.0f);
    EXPECT_FLOAT_EQ (sq.getUnchecked (511.25f), 0.5f);

    const auto& sine = lfoSineTable();
    EXPECT_FLOAT_EQ (sine.getUnchecked (0.0f), 0.0f);
    EXPECT_NEAR (sine.getUnchecked (1023.0f), 0.0f, 1.0e-6f);
    EXPECT_NEAR (sine.getUnchecked (1023.0f / 4.0f), 1.0f, 1.0e-5f);
}

TEST_F (LfoTest, DefaultTreeHasThreeOutputs)
{
    const auto io = lfo->getState().getChildWithName (StateKeys::io);
    ASSERT_EQ (io.getNumChildren(), 3);
    // Outputs are ordered half, normal, double. Child 2 must be an output, not an input.
    EXPECT_EQ (io.getChild (0).getType().toString(), "halfRate");
    EXPECT_FALSE ((bool) io.getChild (2)[StateKeys::iIsInput]);
    const auto params = lfo->getStateForSaving().getChildWithName (StateKeys::params);
    // Child 1 is rate, with a default of 3.
    EXPECT_EQ ((double) params.getChild (1)[StateKeys::pDefault], 3.0);
}

TEST_F (LfoTest, RateSetsTheFrequencyOfEachOutput)
{
    // Square wave at 1 Hz: count the sign changes over 4 seconds.
    set (2.0f, 1.0f, 1.0f);
    // At 1 Hz over 4 s, the half output runs 2 cycles, so 4 sign changes are expected. Normal runs
    // 4 cycles (8 changes) and double runs 8 cycles (16 changes).
    const struct
    {
        int output;
        int crossings;
    } cases[] = {{LFONode::half, 4}, {LFONode::normal, 8}, {LFONode::doubled, 16}};

    for (const auto& c : cases)
    {
        setUnitParameter (*lfo, LFONode::waveform, 2.0f); // resets the phases
        const auto out = collect (c.output, 4 * 44100);
        int crossings = 0;
        for (size_t i = 1; i < out.size(); ++i)
            crossings += (out[i] > 0.0f) != (out[i - 1] > 0.0f) ? 1 : 0;
        // A tolerance of 1 allows for an edge landing right at the end of the run.
        EXPECT_NEAR (crossings, c.crossings, 1) << c.output;
    }
}

TEST_F (LfoTest, SquareValuesAtKnownPhases)
{
    set (2.0f, 1.0f, 0.5f);
    const auto out = collect (LFONode::normal, 44100);
    // Phase step per sample: 1024 table points × 1 Hz ÷ 44100.
    const float step = 1024.0f / 44100.0f;
    float phase = 0.0f;
    for (int n = 0; n < 44100; ++n)
    {
        // The phase advances before each sample is read, so sample n uses the phase after n + 1
        // steps.
        phase += step;
        if (phase >= 1024.0f)
            phase -= 1024.0f;
        // Between 511 and 512 the value falls linearly, scaled by amp 0.5. For example, phase
        // 511.5 gives 0.
        const float expected = phase < 511.0f ? 0.5f : phase >= 512.0f ? -0.5f : 0.5f * (1.0f - 2.0f * (phase - 511.0f));
        ASSERT_NEAR (out[(size_t) n], expected, 1.0e-5f) << n;
    }
}

TEST_F (LfoTest, RateZeroAndAmpZero)
{
    set (0.0f, 2.0f, 1.0f);
    collect (LFONode::normal, 1000);
    const float phase = lfo->getPhase (LFONode::normal);
    setUnitParameter (*lfo, LFONode::rate, 0.0f);
    // Rate 0 silences every output and freezes all phases.
    for (float v : collect (LFONode::half, 2000))
        ASSERT_EQ (v, 0.0f);
    EXPECT_EQ (lfo->getPhase (LFONode::normal), phase) << "phases hold while the rate is 0";

    set (0.0f, 2.0f, 0.0f);
    for (float v : collect (LFONode::doubled, 2000))
        ASSERT_EQ (v, 0.0f);
    // Amp 0 silences the output as well, but unlike rate 0 the phases keep moving.
    EXPECT_NE (lfo->getPhase (LFONode::normal), phase) << "phases advance with amp 0";
}

TEST_F (LfoTest, RandomDrawsAtAQuarterPeriod)
{
    set (4.0f, 10.0f, 1.0f);
    // T = 44100 / 10 / 4 = 1102.5 samples.
    const struct
    {
        int output;
        int firstDraw;
    } cases[] = {{LFONode::normal, 1102}, {LFONode::doubled, 551}, {LFONode::half, 2205}};
    for (const auto& c : cases)
    {
        setUnitParameter (*lfo, LFONode::waveform, 4.0f); // phases back to 0
        // A standalone unit processes one 4096-sample block, so the first draws of every output
        // fall inside a single call.
        auto fresh = std::make_unique<LFONode> (&p, juce::ValueTree());
        fresh->prepare (44100.0, 4096, 2);
        fresh->setParameterValue (LFONode::waveform, 4.0f);
        fresh->setParameterValue (LFONode::rate, 10.0f);
        fresh->setParameterValue (LFONode::amp, 1.0f);
        juce::AudioBuffer<float> main (2, 4096), side;
        juce::MidiBuffer midi;
        fresh->process (main, side, midi);
        const auto& out = fresh->getOutputBuffer (c.output);
        for (int i = 0; i < c.firstDraw; ++i)
            ASSERT_EQ (out.getSample (0, i), 0.0f) << i;
        EXPECT_NE (out.getSample (0, c.firstDraw), 0.0f);
        // With amp 1, no drawn value may exceed 1 in magnitude.
        for (int i = 0; i < 4096; ++i)
            ASSERT_LE (std::abs (out.getSample (0, i)), 1.0f);
    }
}

TEST_F (LfoTest, WaveformChangeResetsPhasesAndRounds)
{
    set (0.0f, 5.0f, 1.0f);
    collect (LFONode::normal, 3000);
    EXPECT_NE (lfo->getPhase (LFONode::normal), 0.0f);
    lfo->getHostParameter (LFONode::waveform)->setValueNotifyingHost (0.3f); // 1.2 -> 1
    EXPECT_EQ (lfo->getParameterValue (LFONode::waveform), 1.0f);
    // The saved state also holds the rounded waveform.
    EXPECT_EQ ((double) lfo->getStateForSaving().getChildWithName (StateKeys::params).getChild (0)[StateKeys::pValue], 1.0);
    const auto out = collect (LFONode::normal, 1);
    // The triangle rises by 1 per 256 points, so after one step from phase 0 the value is (5 ×
    // 1024 ÷ 44100) ÷ 256.
    EXPECT_NEAR (out[0], 5.0f * 1024.0f / 44100.0f / 256.0f, 1.0e-6f) << "triangle from phase 0";
}

TEST_F (LfoTest, ReseedsOnceWhenTheHostStartsPlaying)
{
    set (0.0f, 1.0f, 1.0f);
    head.info.setIsPlaying (false);
    // A stopped block, so the next playing block counts as a start.
    collect (LFONode::normal, 512);

    head.info.setIsPlaying (true);
    head.info.setPpqPosition (7.25);
    collect (LFONode::normal, 1);
    const float inc = 1024.0f / 44100.0f;
    // Reseeded phases are 256 for normal, 128 for half and 512 for double. Each then advances
    // through the whole 512-sample block at its own increment.
    EXPECT_NEAR (lfo->getPhase (LFONode::normal), 256.0f + 512.0f * inc, 1.0e-2f);
    EXPECT_NEAR (lfo->getPhase (LFONode::half), 128.0f + 256.0f * inc, 1.0e-2f);
    EXPECT_NEAR (lfo->getPhase (LFONode::doubled), 512.0f + 1024.0f * inc, 1.0e-2f);

    // Still playing, jumping elsewhere: no reseed.
    head.info.setPpqPosition (3.5);
    const float before = lfo->getPhase (LFONode::normal);
    collect (LFONode::normal, 1);
    // `fmod` keeps the expected phase inside one 1024-point cycle.
    EXPECT_NEAR (lfo->getPhase (LFONode::normal), std::fmod (before + 512.0f * inc, 1024.0f), 1.0e-2f);
}

TEST_F (LfoTest, WaveformResetLandsBeforeTheReseedAndWhileTheRateIsZero)
{
    const float inc = 1024.0f / 44100.0f;

    // Changed while the host is stopped, then the host starts: the reseed of
    // the starting block comes after the reset and wins.
    set (0.0f, 1.0f, 1.0f);
    head.info.setIsPlaying (false);
    collect (LFONode::normal, 512);
    setUnitParameter (*lfo, LFONode::waveform, 1.0f);
    head.info.setIsPlaying (true);
    head.info.setPpqPosition (7.25);
    collect (LFONode::normal, 1);
    // The result is the same as in the reseed test without a waveform change, so the reset left no
    // trace.
    EXPECT_NEAR (lfo->getPhase (LFONode::normal), 256.0f + 512.0f * inc, 1.0e-2f);

    // With the rate at 0 the phases do not move, but a waveform change still
    // sets them to 0.
    setUnitParameter (*lfo, LFONode::rate, 0.0f);
    setUnitParameter (*lfo, LFONode::waveform, 2.0f);
    collect (LFONode::normal, 1);
    for (int output : {LFONode::half, LFONode::normal, LFONode::doubled})
        EXPECT_EQ (lfo->getPhase (output), 0.0f) << output;
}

TEST_F (LfoTest, OutputJacksFollowAResizedBuffer)
{
    auto* record = jackOf (p, *lfo, "doubleRate");
    p.prepareToPlay (96000.0, 1024);
    EXPECT_EQ (record->getBufferLength(), 1024);
    // After re-preparing with 1024-sample blocks, the jack points at the new buffer of the
    // double-rate output.
    EXPECT_EQ (record->getBufferData(), lfo->getOutputBuffer (LFONode::doubled).getReadPointer (0));
}

TEST_F (LfoTest, StoredWaveformOutsideTheListIsSilent)
{
    // Long enough for the random waveform (4) to draw at this rate: the
    // control case must not be silent, the values outside the list must.
    const struct
    {
        double stored;
        bool silent;
    } cases[] = {{4.0, false}, {5.0, true}, {9.0, true}, {-1.0, true}, {1000.0, true}};
    for (const auto& c : cases)
    {
        auto stored = LFONode::createDefaultState();
        auto params = stored.getChildWithName (StateKeys::params);
        // Values are written straight into the tree, bypassing the host path that rounds the
        // waveform.
        params.getChild (LFONode::waveform).setProperty (StateKeys::pValue, c.stored, nullptr);
        params.getChild (LFONode::rate).setProperty (StateKeys::pValue, 10.0, nullptr);
        params.getChild (LFONode::amp).setProperty (StateKeys::pValue, 1.0, nullptr);
        LFONode unit (&p, stored);
        unit.prepare (44100.0, 4096, 2);
        juce::AudioBuffer<float> main (2, 4096), side;
        juce::MidiBuffer midi;
        unit.process (main, side, midi);
        float peak = 0.0f;
        for (int output : {LFONode::half, LFONode::normal, LFONode::doubled})
            peak = std::max (peak, unit.getOutputBuffer (output).getMagnitude (0, 0, 4096));
        EXPECT_EQ (peak == 0.0f, c.silent) << c.stored;
    }
}

TEST_F (LfoTest, CreatedWhileTheHostPlaysWaitsForTheNextStart)
{
    head.info.setIsPlaying (true);
    head.info.setPpqPosition (7.25);
    // The slot-0 LFO sees the host start in this first playing block.
    collect (LFONode::normal, 512);

    // Placed during playback: its phases run from 0, without a reseed.
    auto* late = dynamic_cast<LFONode*> (placeUnit (p, "LFO", 2));
    ASSERT_NE (late, nullptr);
    setUnitParameter (*late, LFONode::waveform, 0.0f);
    setUnitParameter (*late, LFONode::rate, 1.0f);
    const float inc = 1024.0f / 44100.0f;
    collect (LFONode::normal, 512);
    // Setting the waveform reset the phases, so only one block of motion from 0 is expected.
    EXPECT_NEAR (late->getPhase (LFONode::normal), 512.0f * inc, 1.0e-2f);

    // Stopped, then started again: reseeded from the position once.
    head.info.setIsPlaying (false);
    // A stopped block arms a reseed for the next start.
    collect (LFONode::normal, 512);
    head.info.setIsPlaying (true);
    head.info.setPpqPosition (3.5);
    collect (LFONode::normal, 512);
    // The restart from position 3.5 reseeds the normal phase to 512, and one block of motion
    // follows.
    EXPECT_NEAR (late->getPhase (LFONode::normal), 512.0f + 512.0f * inc, 2.0e-2f);
}
