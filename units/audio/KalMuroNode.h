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
    // carrier is a noise block or the side chain; the banks' sum is
    // band-limited again (high-pass, low-pass). They work on chunks of at
    // most the prepared block size.
    struct Framing
    {
        // Coefficients for the rate (cut-offs kept below Nyquist; computed
        // only when the rate is new), cleared states; the noise block is
        // drawn here, never on the audio thread, and replayed every chunk.
        // Buffers for blocks at least as long are kept.
        void prepare (double sampleRate, int blockSize, int numChannels);
        int getChunkSize() const noexcept { return juce::jmin (inputCopy.getNumSamples(), noise.getNumSamples()); }

        // The modulator of length samples of main from start, on its first
        // channels; getModulator reads it from the chunk's start.
        void makeModulator (const juce::AudioBuffer<float>& main, int start, int length, int channels) noexcept;
        const float* getModulator (int channel) const noexcept { return inputCopy.getReadPointer (channel); }
        // The carrier samples of a channel for length samples from start: the
        // side chain (read as silence past its end, so carrierLength may come
        // back shorter) or the noise block.
        const float* getCarrier (const juce::AudioBuffer<float>& sideChain, bool useSideChain, int channel, int start, int length,
                                 int& carrierLength) const noexcept;
        void processOutput (juce::AudioBuffer<float>& main, int start, int length, int channels) noexcept;
        // After a chunk: the filters whose last input or output sample was
        // not finite start afresh.
        void recoverFromNonFiniteSamples (const juce::AudioBuffer<float>& main, int start, int length, int channels) noexcept;

        using IIRDuplicator = juce::dsp::ProcessorDuplicator<juce::dsp::IIR::Filter<float>, juce::dsp::IIR::Coefficients<float>>;
        IIRDuplicator inputHighShelf, inputHighPass, inputLowPass, outputLowPass, outputHighPass;
        juce::AudioBuffer<float> inputCopy, noise;
        double coefficientRate = 0.0;
    };

    // The level trim of the banks' sum at a clarity: 1 at 6, 0.6 at 19.
    static float trimFor (float clarity) noexcept { return 0.6f + (1.0f - 0.6f) * (19.0f - clarity) / 13.0f; }

    // m = sinh of a modulator sample, with the argument kept where the fast
    // approximation holds.
    static float shapeModulator (float x) noexcept;

    // Renders a block of a kalMuro through the framing around its band banks
    // (in chunks when the block is longer than the prepared size). Banks is
    // the unit, a NodeBase with this kind's parameters and jacks, which owns
    // the banks:
    //   int getNumBands() const;
    //   void tuneBands (int n, float formant, float nasal, float clarity);
    //     (every modulationInterval samples while a jack is patched)
    //   float processBands (int channel, int n, float m, float c, float weight, float trim);
    //     (one modulator sample m and carrier sample c through a channel's
    //     banks: the sum of the bands' weighted outputs)
    //   void recoverFromNonFiniteStates (int channels); (after every chunk)
    template <typename Banks>
    static void renderAroundBanks (Banks& unit, Framing& framing, juce::AudioBuffer<float>& main,
                                   const juce::AudioBuffer<float>& sideChain) noexcept;

private:
    using Bands = std::array<float, maxBands>;

    // The bands' outputs add up to this weight in all.
    static constexpr float bandWeightTotal = 5.2f;
    // Modulation depth of both jacks and the ranges their values are held in.
    static constexpr float jackDepth = 0.5f;
    static constexpr float nasalMin = 0.8f, nasalMax = 6.0f;
    static constexpr float formantMin = 0.4f, formantMax = 1.6f;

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
    void recoverFromNonFiniteStates (int channels) noexcept;

    // Band tuning for n bands with the given formant, nasal and clarity:
    // frequencies and both banks' filters, on both channels.
    void tuneBands (int n, float formant, float nasal, float clarity) noexcept;
    float limitCutoff (float frequency) const noexcept;

    float processBands (int channel, int n, float m, float c, float weight, float trim) noexcept;
    template <typename Banks>
    static void processChunkAroundBanks (Banks& unit, Framing& framing, juce::AudioBuffer<float>& main,
                                         const juce::AudioBuffer<float>& sideChain, bool useSideChain, int start, int length,
                                         bool& modulationActive) noexcept;

    std::array<BandBank, numBanks> banks {};
    alignas (32) std::array<Bands, maxChannels> envelopeLevels {};
    alignas (32) Bands bandTerms {};
    float attackCoefficient = 1.0f;
    float releaseCoefficient = 1.0f;
    double bankSampleRate = 44100.0;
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

template <typename Banks>
void KalMuroNode::renderAroundBanks (Banks& unit, Framing& framing, juce::AudioBuffer<float>& main,
                                     const juce::AudioBuffer<float>& sideChain) noexcept
{
    if (unit.getParameterValue (bypassParam) > 0.5f)
        return;

    const int numSamples = main.getNumSamples();
    const int chunkSize = framing.getChunkSize();
    if (numSamples <= 0 || main.getNumChannels() <= 0 || chunkSize <= 0)
        return;

    const bool useSideChain = unit.getParameterValue (sourceParam) > 0.5f && unit.hasSideChain (main, sideChain);

    // A block longer than the prepared size runs as several chunks, so that
    // the input copy and the noise block never run out.
    bool modulationActive = false;
    for (int start = 0; start < numSamples; start += chunkSize)
        processChunkAroundBanks (unit, framing, main, sideChain, useSideChain, start, juce::jmin (chunkSize, numSamples - start),
                                 modulationActive);
}

template <typename Banks>
void KalMuroNode::processChunkAroundBanks (Banks& unit, Framing& framing, juce::AudioBuffer<float>& main,
                                           const juce::AudioBuffer<float>& sideChain, bool useSideChain, int start, int length,
                                           bool& modulationActive) noexcept
{
    const int channels = juce::jmin (main.getNumChannels(), maxChannels);

    const float mix = unit.getParameterValue (mixParam);
    const float clarity = unit.getParameterValue (clarityParam);
    const float carrierGain = unit.getParameterValue (carrierGainParam);
    const int n = unit.getNumBands();
    const float weight = bandWeightTotal / (float) n;
    const bool retro = unit.getParameterValue (retroParam) > 0.5f;
    float formant = unit.getParameterValue (formantParam);
    float nasal = unit.getParameterValue (nasalParam);
    const float trim = trimFor (clarity);

    framing.makeModulator (main, start, length, channels);

    for (int ch = 0; ch < channels; ++ch)
    {
        const float* modulator = framing.getModulator (ch);
        int carrierLength = length;
        const float* carrier = framing.getCarrier (sideChain, useSideChain, ch, start, length, carrierLength);

        float* out = main.getWritePointer (ch, start);
        int retroCounter = 0;

        for (int i = 0; i < length; ++i)
        {
            const int position = start + i;
            if (ch == 0 && position % modulationInterval == 0)
            {
                if (const auto* peer = unit.getInputJack (nasalJack))
                {
                    nasal = modulatedValue (unit.getParameterValue (nasalParam), readJackSample (position, peer), nasalMin,
                                            nasalMax, jackDepth);
                    modulationActive = true;
                }
                if (const auto* peer = unit.getInputJack (formantJack))
                {
                    formant = modulatedValue (unit.getParameterValue (formantParam), readJackSample (position, peer), formantMin,
                                              formantMax, jackDepth);
                    modulationActive = true;
                }
                // The band gains keep the classification of the unmodulated tuning.
                if (modulationActive)
                    unit.tuneBands (n, formant, nasal, clarity);
            }

            float m = shapeModulator (modulator[i]);
            const float c = juce::jmin (1.0f, carrierGain * (i < carrierLength ? carrier[i] : 0.0f));

            if (retro)
            {
                m = retroCounter == 0 ? 2.0f * m : 0.0f;
                m = juce::jmin (1.0f, m);
                retroCounter = (retroCounter + 1) % 3;
            }

            const float sum = unit.processBands (ch, n, m, c, weight, trim);
            out[i] = (1.0f - mix) * out[i] + sum * mix;
        }
    }

    framing.processOutput (main, start, length, channels);

    unit.recoverFromNonFiniteStates (channels);
    framing.recoverFromNonFiniteSamples (main, start, length, channels);
}
