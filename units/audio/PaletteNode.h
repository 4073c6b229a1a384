#pragma once

#include "engine/NodeBase.h"
#include "engine/UnitDeclaration.h"
#include "dsp/BandEqualizer.h"

// 10^(0.05 dB) in single precision; 0 at -100 dB and below.
float gainFromDecibels (float decibels);

// "Palette": a six-band equaliser (low cut, low shelf or bell, two bells,
// high shelf or bell, high cut), a makeup gain and a fixed soft clipper. It
// has no jacks and keeps one output level per channel for its panel's meter.
class PaletteNode : public NodeBase
{
public:
    enum Parameter
    {
        lcfFreq,
        lowType,
        lowFreq,
        lowGain,
        lowMidFreq,
        lowMidGain,
        highMidFreq,
        highMidGain,
        highType,
        highFreq,
        highGain,
        hcfFreq,
        makeup,
        bypass,
        numParameters
    };

    PaletteNode (PlexionAudioProcessor* processor, juce::ValueTree state);

    static juce::ValueTree createDefaultState();

    // The kind, declared once: its name, and its parameters and jacks in the
    // order of the default tree's "params" and "io" (PaletteNode.cpp). The default
    // tree, the host parameters' ranges and the panel derive from them.
    static constexpr const char* kindName = "Palette";
    static const ParameterTable<numParameters> parameterTable;
    static const JackTable<0> jackTable;
    static const ParameterDeclaration& parameter (Parameter p) { return parameterTable[(size_t) p]; }

    void prepare (double sampleRate, int blockSize, int numChannels) override;
    void render (juce::AudioBuffer<float>& main, juce::AudioBuffer<float>& sideChain, juce::MidiBuffer& midi) override;

    // RMS of output channel 0 or 1 over the last processed block; 0 after a
    // bypassed block (and for any other channel). Read by the panel without a lock.
    float getLevel (int channel) const
    {
        return juce::isPositiveAndBelow (channel, 2) ? levels[(size_t) channel].load (std::memory_order_relaxed) : 0.0f;
    }

    // Bell Q for a gain in dB at a frequency in Hz.
    static float bellQ (float gainDb, float frequency);

    const BandEqualizer& getEqualizer() const noexcept { return equalizer; }

private:
    enum Band
    {
        lowCutBand = 0,
        lowBand = 1,
        lowMidBand = 2,
        highMidBand = 3,
        highBand = 4,
        highCutBand = 5
    };

    void applyParameterChanges();
    void applyChange (int index);
    float value (Parameter p) const noexcept { return getParameterValue (p); }

    BandEqualizer equalizer;
    std::array<std::atomic<float>, 2> levels {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PaletteNode)
};
