#include <gtest/gtest.h>

#include "UnitTestSupport.h"
#include "RealtimeGuard.h"
#include "units/modulation/CVWriterNode.h"
#include "units/modulation/EnvFollowerNode.h"
#include "units/modulation/AdsrNode.h"
#include "units/audio/GainNode.h"
#include "units/modulation/LFONode.h"

// An LFO square gates an Adsr; a Dispatcher hands the envelope to two Gain
// units, which both follow it on the same samples.
TEST (ModulationChain, LfoGatedAdsrMovesTwoGainsThroughADispatcher)
{
    constexpr int blockSize = 128;
    constexpr float rate = 48000.0f;

    PlexionAudioProcessor p;
    p.prepareToPlay (rate, blockSize);
    auto* lfo = placeUnit (p, "LFO", 0);
    auto* adsr = placeUnit (p, "Adsr", 2);
    auto* dispatcher = placeUnit (p, "Dispatcher", 4);
    auto* gainA = placeUnit (p, "Gain", 5);
    auto* gainB = placeUnit (p, "Gain", 7);
    ASSERT_TRUE (lfo && adsr && dispatcher && gainA && gainB);

    setUnitParameter (*lfo, LFONode::waveform, 2.0f); // square
    setUnitParameter (*lfo, LFONode::rate, 4.0f);
    setUnitParameter (*lfo, LFONode::amp, 1.0f);
    setUnitParameter (*adsr, AdsrNode::attack, 10.0f); // 480 samples
    setUnitParameter (*adsr, AdsrNode::decay, 20.0f); // 960 samples
    setUnitParameter (*adsr, AdsrNode::sustain, 0.5f);
    setUnitParameter (*adsr, AdsrNode::releaseTime, 50.0f); // 2400 samples
    dynamic_cast<AdsrNode*> (adsr)->updateTables(); // the builder thread's step, done now
    setUnitParameter (*gainA, GainNode::gain, 0.0f); // the envelope alone: 2 x env
    setUnitParameter (*gainB, GainNode::gain, 1.0f); // 1 + 2 x env, at most 2

    patchCable (*jackOf (p, *lfo, "normalRate"), *jackOf (p, *adsr, "in"));
    patchCable (*jackOf (p, *adsr, "out"), *jackOf (p, *dispatcher, "in"));
    // Gain's second jack ("pan" in its tree) is the one that moves "gain".
    patchCable (*jackOf (p, *dispatcher, "out1"), *jackOf (p, *gainA, "pan"));
    patchCable (*jackOf (p, *dispatcher, "out2"), *jackOf (p, *gainB, "pan"));

    const auto* lfoOut = jackOf (p, *lfo, "normalRate")->getBufferData();
    const auto* envelope = jackOf (p, *adsr, "out")->getBufferData();

    constexpr float input = 0.25f;
    juce::AudioBuffer<float> buffer (4, blockSize);
    int gateSamples = 0, quietSamples = 0, checkedSustain = 0, checkedSilence = 0, peaks = 0;
    bool idle = false, cycleFromIdle = false;

    for (int block = 0; block < (int) rate / blockSize; ++block) // one second: four gate cycles at 4 Hz
    {
        buffer.clear();
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), input, blockSize);
        runBlock (p, buffer);

        for (int i = 0; i < blockSize; ++i)
        {
            const bool gate = lfoOut[i] > 0.5f;
            gateSamples = gate ? gateSamples + 1 : 0;
            quietSamples = gate ? 0 : quietSamples + 1;
            if (gateSamples == 1)
                cycleFromIdle = idle;
            const float e = envelope[i];

            // A full release ends at 0; a gate from idle peaks at 1 after the
            // attack and settles at the sustain level after the decay.
            if (quietSamples > 2400)
            {
                ASSERT_EQ (e, 0.0f) << block << ":" << i;
                idle = true;
                ++checkedSilence;
            }
            if (cycleFromIdle && gateSamples == 480)
            {
                EXPECT_FLOAT_EQ (e, 1.0f);
                ++peaks;
            }
            if (cycleFromIdle && gateSamples > 480 + 960)
            {
                ASSERT_FLOAT_EQ (e, 0.5f) << block << ":" << i;
                ++checkedSustain;
            }

            // Both gains move with the envelope on the same sample.
            const float gA = 2.0f * e;
            const float gB = juce::jmin (2.0f, 1.0f + 2.0f * e);
            for (int ch = 0; ch < 2; ++ch)
                ASSERT_NEAR (buffer.getSample (ch, i), input * gA * gB, 1e-6f) << block << ":" << i;
        }
    }

    EXPECT_GT (checkedSustain, 3 * 4000);
    EXPECT_GT (checkedSilence, 3 * 3000);
    EXPECT_GE (peaks, 3);
}

TEST (ModulationChain, OutputJacksFollowResizedBuffers)
{
    PlexionAudioProcessor p;
    p.prepareToPlay (44100.0, 64);
    struct Case
    {
        const char* kind;
        int slot;
        const char* jack;
    };
    const Case cases[] = {{"Adsr", 0, "out"}, {"Regulator", 2, "out"}, {"EnvFollower", 4, "out"}, {"Dispatcher", 6, "out4"}};
    for (auto& c : cases)
        ASSERT_NE (placeUnit (p, c.kind, c.slot), nullptr) << c.kind;

    for (int size : {300, 17, 8192})
    {
        p.prepareToPlay (48000.0, size);
        for (auto& c : cases)
        {
            auto* jack = jackOf (p, *p.getNodeInSlot (c.slot), c.jack);
            ASSERT_NE (jack, nullptr) << c.kind;
            EXPECT_EQ (jack->getBufferLength(), size) << c.kind;
            for (int i = 0; i < size; ++i)
                ASSERT_EQ (jack->getBufferData()[i], 0.0f) << c.kind << " " << i;
        }
    }
}

// Every modulation unit on one board, patched in a chain, with its scope
// linked and "CVWriter" writing: the blocks allocate nothing and take no lock.
TEST (ModulationChain, ProcessingIsRealtimeSafe)
{
    SKIP_UNLESS_REALTIME_GUARD_COUNTS();
    ASSERT_TRUE (RealtimeGuard::isWorking());

    PlexionAudioProcessor p;
    p.prepareToPlay (44100.0, 256);
    auto* follower = placeUnit (p, "EnvFollower", 0);
    auto* regulator = placeUnit (p, "Regulator", 2);
    auto* adsr = placeUnit (p, "Adsr", 4);
    auto* dispatcher = placeUnit (p, "Dispatcher", 6);
    auto* writer = dynamic_cast<CVWriterNode*> (placeUnit (p, "CVWriter", 7));
    ASSERT_TRUE (follower && regulator && adsr && dispatcher && writer);

    patchCable (*jackOf (p, *follower, "out"), *jackOf (p, *regulator, "in"));
    patchCable (*jackOf (p, *regulator, "out"), *jackOf (p, *adsr, "in"));
    patchCable (*jackOf (p, *adsr, "out"), *jackOf (p, *dispatcher, "in"));
    patchCable (*jackOf (p, *dispatcher, "out1"), *jackOf (p, *writer, "cv_1_in"));
    setUnitParameter (*follower, EnvFollowerNode::lpCutoff, 2000.0f);
    setUnitParameter (*adsr, AdsrNode::threshold, 0.3f);

    switchWriting (*writer, true);

    juce::AudioBuffer<float> buffer (4, 256);
    long heap = 0, locks = 0;
    for (int block = 0; block < 200; ++block)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 256; ++i)
                buffer.setSample (ch, i, (block / 50) % 2 == 0 ? 0.5f * std::sin (0.1f * (float) i) : 0.0f);
        RealtimeGuard guard;
        juce::MidiBuffer midi;
        p.processBlock (buffer, midi);
        heap += guard.heapCalls();
        locks += guard.lockCalls();
    }
    switchWriting (*writer, false);

    EXPECT_EQ (heap, 0);
    EXPECT_EQ (locks, 0);
    const auto& envelope = *adsr->getSignalFeed();
    EXPECT_GT (envelope.getLevel (0, envelope.getNewestIndex (0)).getEnd(), 0.0f); // the envelope moved
}
