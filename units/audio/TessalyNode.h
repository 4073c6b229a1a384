#pragma once

#include "engine/NodeBase.h"
#include "engine/UnitDeclaration.h"
#include "dsp/DelayBuffer.h"
#include "dsp/FocusStage.h"
#include "dsp/OnePole.h"

#include <array>
#include <atomic>
#include <memory>

// "Tessaly": a stereo feedback delay of up to 1.5 s. A new delay time is never
// jumped to: the read heads glide there over 0.3 s, a tape-like pitch bend.
// The feedback path is darkened by a one-pole low-pass at 8 kHz, and the mixed
// output passes a focus stage. Jacks move delay, feedback and mix; when the
// host transport stops, the delay lines are emptied.
class TessalyNode : public NodeBase
{
public:
    enum Parameter
    {
        delay,
        feedback,
        mix,
        focus,
        gain,
        bypass,
        numParameters
    };

    TessalyNode (PlexionAudioProcessor* processor, juce::ValueTree state);

    static juce::ValueTree createDefaultState();

    // The kind, declared once: its name, and its parameters and jacks in the
    // order of the default tree's "params" and "io" (TessalyNode.cpp). The default
    // tree, the host parameters' ranges and the panel derive from them.
    static constexpr const char* kindName = "Tessaly";
    static const ParameterTable<numParameters> parameterTable;
    static const JackTable<3> jackTable;
    static const ParameterDeclaration& parameter (Parameter p) { return parameterTable[(size_t) p]; }

    void parameterValueChanged (int parameterIndex, float newValue) override;
    void prepare (double sampleRate, int blockSize, int numChannels) override;
    void render (juce::AudioBuffer<float>& main, juce::AudioBuffer<float>& sideChain, juce::MidiBuffer& midi) override;

    // The host tempo as the processor last copied it.
    float getBpm() const;

    // Inspection
    const PreciseDelayBuffer* getDelayLine (int channel) const { return delays[(size_t) channel].get(); }
    const OnePole& getFeedbackFilter (int channel) const { return feedbackFilters[(size_t) channel]; }
    int getBufferSize() const { return bufferSize; }
    float getGlideLength() const { return glideLength; }

    // Modulation is read once per this many samples.
    static constexpr int modulationInterval = 16;

private:
    void applyPendingChanges();
    // Where placeHeads puts a read head for the stored delay.
    float headTarget() const;
    // Empties the lines (gradually, where and when they are read) and puts
    // the heads at the stored delay.
    void resetDelayLines();
    // Starts a glide of both lines to a target delay in samples, reached
    // after glideLength samples.
    void steerGlide (double target);
    // Empties the lines (gradually, where and when they are read) and clears
    // every filter; heads and glides stay.
    void silenceState();

    std::unique_ptr<FocusStage> focusStage;
    std::array<OnePole, 2> feedbackFilters {};
    int bufferSize = 0;
    float glideLength = 1.0f;
    bool wasPlaying = false;
    // Whether the "delay" jack steered the glide in the previous block.
    bool delayJackWasPatched = false;
    std::array<std::unique_ptr<PreciseDelayBuffer>, 2> delays;

    // Parameter callbacks may come from any thread: they only raise these
    // flags, and the audio thread steers the glide and retunes the focus
    // stage at the start of its next block.
    std::atomic<bool> delayChanged {false}, focusChanged {false};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TessalyNode)
};
