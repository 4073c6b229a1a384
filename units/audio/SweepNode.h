#pragma once

#include "engine/NodeBase.h"
#include "engine/UnitDeclaration.h"

#include <juce_dsp/juce_dsp.h>

// "Sweep": a resonant ladder filter (low-, band- or high-pass, 12 or 24 dB per
// octave) with drive, followed by an automatic level compensation and an
// output gain. Jacks "cutoff", "q" and "drive" modulate those parameters.
class SweepNode : public NodeBase
{
public:
    enum Parameter
    {
        cutoff,
        q,
        drive,
        gain,
        type,
        slope,
        bypass,
        numParameters
    };

    enum Jack
    {
        cutoffJack,
        qJack,
        driveJack
    };

    static constexpr float maxQ = 0.999999f;
    static constexpr int modulationInterval = 16;

    SweepNode (PlexionAudioProcessor* processor, juce::ValueTree state);

    static juce::ValueTree createDefaultState();

    // The kind, declared once: its name, and its parameters and jacks in the
    // order of the default tree's "params" and "io" (SweepNode.cpp). The default
    // tree, the host parameters' ranges and the panel derive from them.
    static constexpr const char* kindName = "Sweep";
    static const ParameterTable<numParameters> parameterTable;
    static const JackTable<3> jackTable;
    static const ParameterDeclaration& parameter (Parameter p) { return parameterTable[(size_t) p]; }

    void prepare (double sampleRate, int blockSize, int numChannels) override;
    void render (juce::AudioBuffer<float>& main, juce::AudioBuffer<float>& sideChain, juce::MidiBuffer& midi) override;

    juce::dsp::LadderFilterMode getFilterMode() const;

    // The compensation factor reached at the end of the last block.
    float getLevelCompensation() const noexcept { return levelCompensation; }

private:
    void setCutoff (float hz);
    void resetLevels();

    float levelCompensation = 1.0f;
    float inputLevel = 0.0f;
    float outputLevel = 0.0f;
    juce::dsp::LadderFilter<float> ladder;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SweepNode)
};
