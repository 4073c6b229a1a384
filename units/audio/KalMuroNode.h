#pragma once

#include <juce_dsp/juce_dsp.h>

#include "engine/NodeBase.h"

#include <array>

// "kalMuro": a channel vocoder working in place on the main buffer. The input
// is the modulator: a brightened, band-limited copy of it is split by an
// analysis bank into 8 to 32 bands whose envelopes are followed. A synthesis
// bank of as many bands shapes the carrier (a noise block made in prepare, or
// the side chain when "source" is on); each carrier band is weighted by its
// modulator envelope and by a low, mid or high gain. The jacks "nasal" and
// "formant" retune the synthesis bank while audio runs.
class KalMuroNode : public NodeBase
{
public:
    // Parameter indexes, in the order of the "params" children.
    enum Parameter
    {
        numBandsParam = 0,
        carrierGainParam,
        lowGainParam,
        midGainParam,
        highGainParam,
        attackParam,
        releaseParam,
        formantParam,
        clarityParam,
        nasalParam,
        retroParam,
        sourceParam,
        mixParam,
        bypassParam,
        numParams
    };

    // Input jack indexes, in the order of the "io" children.
    enum Jack
    {
        nasalJack = 0,
        formantJack
    };

    static constexpr int maxBands = 32;
    static constexpr int numBanks = 2;
    static constexpr int analysisBank = 0;
    static constexpr int synthesisBank = 1;
    static constexpr int maxChannels = 2;

    // Modulation jacks are sampled once every this many samples of channel 0.
    static constexpr int modulationInterval = 16;

    // Largest magnitude handed to the fast sinh: its Pade approximant holds
    // within +-5 and has a pole a little beyond 9.
    static constexpr float sinhInputLimit = 5.0f;

    KalMuroNode (PlexionAudioProcessor* processor, juce::ValueTree state);

    static juce::ValueTree createDefaultState();

    void parameterValueChanged (int hostParameterIndex, float normalisedValue) override;

    void prepare (double sampleRate, int blockSize, int numChannels) override;
    void render (juce::AudioBuffer<float>& main, juce::AudioBuffer<float>& sideChain, juce::MidiBuffer& midi) override;

    // Read-only views for tests and displays.
    int getNumBands() const noexcept;
    float getAnalysisFrequency (int band) const noexcept { return analysisFrequencies[(size_t) band]; }
    float getSynthesisFrequency (int band) const noexcept { return synthesisFrequencies[(size_t) band]; }
    float getBandGain (int band) const noexcept { return bandGains[(size_t) band]; }
    float getEnvelopeLevel (int channel, int band) const noexcept { return bandEnvelopes[(size_t) channel][(size_t) band].level; }
    const juce::dsp::StateVariableTPTFilter<float>& getBandFilter (int bank, int channel, int band) const noexcept
    {
        return bandFilters[(size_t) bank][(size_t) channel][(size_t) band];
    }

    // Index into bandCounts of a "num_bands" value: truncated toward zero and
    // kept inside the table.
    static int bandCountIndex (float numBandsValue) noexcept;

    // m = sinh of a modulator sample, with the argument kept where the fast
    // approximation holds.
    static float shapeModulator (float x) noexcept;

private:
    struct BandEnvelope
    {
        float level = 0.0f;
        float attackCoefficient = 1.0f;
        float releaseCoefficient = 1.0f;
    };

    using Filter = juce::dsp::StateVariableTPTFilter<float>;
    using IIRDuplicator = juce::dsp::ProcessorDuplicator<juce::dsp::IIR::Filter<float>, juce::dsp::IIR::Coefficients<float>>;

    void updateBands();
    void updateBandGains();
    void updateEnvelopeCoefficients();

    // Band tuning for n bands with the given formant, nasal and clarity:
    // frequencies and both banks' filters, on both channels.
    void tuneBands (int n, float formant, float nasal, float clarity) noexcept;
    float limitCutoff (float frequency) const noexcept;

    void processChunk (juce::AudioBuffer<float>& main, const juce::AudioBuffer<float>& sideChain, bool useSideChain, int start,
                       int length, bool& modulationActive) noexcept;

    std::array<std::array<std::array<Filter, maxBands>, maxChannels>, numBanks> bandFilters;
    std::array<std::array<BandEnvelope, maxBands>, maxChannels> bandEnvelopes {};
    juce::AudioBuffer<float> inputCopy;
    juce::AudioBuffer<float> noiseBuffer;
    IIRDuplicator inputHighShelf, inputHighPass, inputLowPass, outputLowPass, outputHighPass;
    std::array<float, maxBands> bandGains {1.0f};
    std::array<float, maxBands> analysisFrequencies {};
    std::array<float, maxBands> synthesisFrequencies {};
    const std::array<int, 5> bandCounts {{8, 12, 16, 24, 32}};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KalMuroNode)
};
