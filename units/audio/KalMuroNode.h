#pragma once

#include <juce_dsp/juce_dsp.h>

#include "engine/NodeBase.h"
#include "engine/UnitDeclaration.h"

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
        numParams,
        numParameters = numParams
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

    // The kind, declared once: its name, and its parameters and jacks in the
    // order of the default tree's "params" and "io" (KalMuroNode.cpp). The default
    // tree, the host parameters' ranges and the panel derive from them.
    static constexpr const char* kindName = "kalMuro";
    static const ParameterTable<numParameters> parameterTable;
    static const JackTable<2> jackTable;
    static const ParameterDeclaration& parameter (Parameter p) { return parameterTable[(size_t) p]; }

    void parameterValueChanged (int hostParameterIndex, float normalisedValue) override;

    void prepare (double sampleRate, int blockSize, int numChannels) override;
    void render (juce::AudioBuffer<float>& main, juce::AudioBuffer<float>& sideChain, juce::MidiBuffer& midi) override;

    // Read-only views for tests and displays.
    int getNumBands() const noexcept;
    float getAnalysisFrequency (int band) const noexcept { return analysisFrequencies[(size_t) band]; }
    float getSynthesisFrequency (int band) const noexcept { return synthesisFrequencies[(size_t) band]; }
    float getBandGain (int band) const noexcept { return bandGains[(size_t) band]; }
    float getEnvelopeLevel (int channel, int band) const noexcept { return envelopeLevels[(size_t) channel][(size_t) band]; }

    // The cut-off and resonance a band filter of a bank runs at (both channels
    // share them).
    float getBandCutoff (int bank, int band) const noexcept { return banks[(size_t) bank].cutoff[(size_t) band]; }
    float getBandResonance (int bank, int band) const noexcept { return banks[(size_t) bank].resonance[(size_t) band]; }

    // Index into bandCounts of a "num_bands" value: truncated toward zero and
    // kept inside the table.
    static int bandCountIndex (float numBandsValue) noexcept;
    // The band counts of the "num_bands" steps.
    static constexpr std::array<int, 5> bandCounts {8, 12, 16, 24, 32};
    // The step of a typed band count, or NaN for a number not in the list
    // (a knob then keeps its step); bandStepFor returns currentStep instead.
    static float bandStepOf (float typed, float min, float max);
    static float bandStepFor (float typed, float currentStep);

    // The stages around the band banks: the modulator is a band-limited,
    // brightened copy of the input (high-pass, high shelf, low-pass); the
    // banks' sum is band-limited again (high-pass, low-pass).
    struct Framing
    {
        // Coefficients for the rate (cut-offs kept below Nyquist), cleared
        // states.
        void prepare (double sampleRate, int blockSize, int numChannels);
        void processModulator (juce::dsp::AudioBlock<float> block) noexcept;
        void processOutput (juce::dsp::AudioBlock<float> block) noexcept;
        void resetModulator() noexcept;
        void resetOutput() noexcept;

        using IIRDuplicator = juce::dsp::ProcessorDuplicator<juce::dsp::IIR::Filter<float>, juce::dsp::IIR::Coefficients<float>>;
        IIRDuplicator inputHighShelf, inputHighPass, inputLowPass, outputLowPass, outputHighPass;
    };

    // The level trim of the banks' sum at a clarity: 1 at 6, 0.6 at 19.
    static float trimFor (float clarity) noexcept { return 0.6f + (1.0f - 0.6f) * (19.0f - clarity) / 13.0f; }

    // The carrier samples of a channel for length samples from start: the
    // side chain (read as silence past its end, so carrierLength may come
    // back shorter) or the prepared noise block.
    static const float* carrierFor (const juce::AudioBuffer<float>& sideChain, bool useSideChain,
                                    const juce::AudioBuffer<float>& noise, int channel, int start, int length,
                                    int& carrierLength) noexcept;

    // m = sinh of a modulator sample, with the argument kept where the fast
    // approximation holds.
    static float shapeModulator (float x) noexcept;

private:
    using Bands = std::array<float, maxBands>;

    // A bank of band-pass state-variable filters (topology-preserving
    // transform), laid out band by band so that one sample runs through all
    // bands as vector operations. g = tan (pi fc / fs), r2 = 1 / resonance,
    // h = 1 / (1 + r2 g + g^2); the states are per channel.
    struct BandBank
    {
        alignas (32) Bands g {};
        alignas (32) Bands gPlusR2 {};
        alignas (32) Bands h {};
        Bands cutoff {};
        Bands resonance {};
        alignas (32) std::array<Bands, maxChannels> s1 {};
        alignas (32) std::array<Bands, maxChannels> s2 {};

        void setBand (int band, float cutoffHz, float q, double sampleRate) noexcept;
        void reset (int channel) noexcept;
    };

    void updateBands();
    void updateBandGains();
    void updateEnvelopeCoefficients();
    void applyParameterChanges();
    void recoverFromNonFiniteStates (juce::AudioBuffer<float>& main, int start, int length, int channels) noexcept;

    // Band tuning for n bands with the given formant, nasal and clarity:
    // frequencies and both banks' filters, on both channels.
    void tuneBands (int n, float formant, float nasal, float clarity) noexcept;
    float limitCutoff (float frequency) const noexcept;

    void processBands (int channel, int n, float m, float c, float weight, float trim) noexcept;
    void processChunk (juce::AudioBuffer<float>& main, const juce::AudioBuffer<float>& sideChain, bool useSideChain, int start,
                       int length, bool& modulationActive) noexcept;

    std::array<BandBank, numBanks> banks {};
    alignas (32) std::array<Bands, maxChannels> envelopeLevels {};
    alignas (32) Bands bandTerms {};
    float attackCoefficient = 1.0f;
    float releaseCoefficient = 1.0f;
    double bankSampleRate = 44100.0;
    juce::AudioBuffer<float> inputCopy;
    juce::AudioBuffer<float> noiseBuffer;
    Framing framing;
    alignas (32) Bands bandGains {1.0f};
    std::array<float, maxBands> analysisFrequencies {};
    std::array<float, maxBands> synthesisFrequencies {};
    // The values the banks were last tuned for.
    struct Tuning
    {
        bool valid = false;
        int bands = 0;
        float formant = 0.0f, nasal = 0.0f, clarity = 0.0f;
    } tuning;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KalMuroNode)
};
