#pragma once

#include "engine/NodeBase.h"
#include "engine/UnitDeclaration.h"
#include "dsp/DeferredClear.h"
#include "dsp/DelayBuffer.h"
#include "dsp/QuadReverbTank.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

// A loop of one bar at the host tempo, recorded forwards and played backwards,
// with a short fade at both ends of every backward pass.
struct ReverseBuffer
{
    // An empty recording of capacity samples and a loop of two seconds
    // (clamped to the capacity).
    ReverseBuffer (float sampleRate, int capacity);

    // Positions and loop as a new recording's, in the same memory, emptied
    // gradually (see silenceGradually).
    void restart (float sampleRate) noexcept;

    // Changes the loop length and folds both positions into the new loop.
    void setLoopLength (float newLength) noexcept;

    // Empties the recording over the runs that follow (DeferredClear): the
    // reads find what they would in a recording zeroed at once, as long as
    // every run is announced by prepareRun. Positions and loop stay.
    void silenceGradually() noexcept { pendingClear.start ((int) samples.size()); }
    // Before a run of n samples, each a backward read and a forward write.
    void prepareRun (int n) noexcept;
    // Inspection: the sample a read finds at an index.
    float sampleAt (int index) const noexcept { return pendingClear.holdsWritten (index) ? samples[(size_t) index] : 0.0f; }

    float loopLength = 0.0f;
    float readPos = 0.0f;
    float writePos = 0.0f;
    std::vector<float> window;
    LineStorage<float> samples;

private:
    DeferredClear pendingClear;
};

// "Nimbrel": a stereo reverb with two paths sharing one mix control. The
// forward path feeds a pair of reverb tanks; the reversed path records a one
// bar loop at the host tempo, plays it backwards, adds tempo-timed echoes (one
// at pitch, one an octave down or up per channel) and feeds a second pair of
// tanks whose decay is 0.9 times the first pair's. The sum passes a low-pass
// ("high_cut") and a high-pass ("low_cut") and is added to the dry signal.
class NimbrelNode : public NodeBase
{
public:
    enum Parameter
    {
        preDelay,
        decay,
        reverse,
        vibe,
        damping,
        lowCut,
        highCut,
        mix,
        bypass,
        numParameters
    };

    NimbrelNode (PlexionAudioProcessor* processor, juce::ValueTree state);

    static juce::ValueTree createDefaultState();

    // The kind, declared once: its name, and its parameters and jacks in the
    // order of the default tree's "params" and "io" (NimbrelNode.cpp). The default
    // tree, the host parameters' ranges and the panel derive from them.
    static constexpr const char* kindName = "Nimbrel";
    static const ParameterTable<numParameters> parameterTable;
    static const JackTable<0> jackTable;
    static const ParameterDeclaration& parameter (Parameter p) { return parameterTable[(size_t) p]; }

    void parameterValueChanged (int parameterIndex, float newValue) override;
    void prepare (double sampleRate, int blockSize, int numChannels) override;
    void render (juce::AudioBuffer<float>& main, juce::AudioBuffer<float>& sideChain, juce::MidiBuffer& midi) override;

    // The host tempo when it is above 0, otherwise 120.
    float getBpm() const;
    // Sets the loops and echoes for the current tempo when it changed.
    void updateTempo();

    // Two beats at tempo t in samples, doubled once when shorter than half a
    // second; the loop is twice its whole part (one bar of 4/4).
    static float tempoBaseLength (float bpm, float sampleRate) noexcept;

    // The slowest and fastest tempo the loops and echoes follow; a tempo
    // outside is taken as the nearest of the two.
    static constexpr float minTempo = 20.0f, maxTempo = 999.0f;

    // Inspection
    // The four tanks, one per lane: forwardLane + channel and reverseLane +
    // channel.
    const QuadReverbTank& getTanks() const { return tanks; }
    static constexpr int forwardLane = 0, reverseLane = 2;
    const ReverseBuffer* getReverseBuffer (int channel) const { return reverseBuffers[(size_t) channel].get(); }
    const DelayBuffer* getEcho (int k) const { return echoes[(size_t) k].get(); }
    float getLastBpm() const { return lastBpm; }
    float getHighCutFrequency() const { return highCutFilter.getCutoffFrequency(); }
    float getLowCutFrequency() const { return lowCutFilter.getCutoffFrequency(); }

private:
    enum PendingChange : unsigned
    {
        preDelayChanged = 1u << 0,
        decayChanged = 1u << 1,
        vibeChanged = 1u << 2,
        dampingChanged = 1u << 3,
        lowCutChanged = 1u << 4,
        highCutChanged = 1u << 5
    };

    void applyPendingChanges();
    void setTankDecay();
    // Empties every line, loop and filter; positions and glides stay. The
    // lines and loops are emptied gradually, each where and when it is read.
    void silenceState();
    void setFilterCutoffs();
    void processRange (float* const* data, int channels, int start, int length) noexcept;

    QuadReverbTank tanks;
    // The tanks' inputs and then outputs of one work block, four lanes per
    // sample (16-byte aligned, as the default allocator aligns on x86-64).
    std::vector<float> laneBlock;
    std::array<std::unique_ptr<ReverseBuffer>, 2> reverseBuffers;
    std::array<std::unique_ptr<DelayBuffer>, 4> echoes;
    juce::AudioBuffer<float> forwardBlock, reverseBlock, wetBlock;
    juce::dsp::StateVariableTPTFilter<float> highCutFilter, lowCutFilter;
    float lastBpm = -1.0f;
    std::array<float, 4> echoDelayFactors {0.5f, 1.0f, 0.5f, 0.2f};
    std::array<float, 4> echoSpeeds {0.0f, 0.0f, 0.5f, -1.0f};

    // Parameter callbacks may come from any thread: they only raise these
    // bits, and the audio thread applies the tank and filter settings at the
    // start of its next block, so no line is emptied or re-aimed mid-read.
    std::atomic<unsigned> pendingChanges {0};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NimbrelNode)
};
