#pragma once

#include "engine/Random.h"
#include "dsp/CutoffLimit.h"
#include "units/audio/KalMuroNode.h"

// kalMuro's band banks as they were computed with one JUCE state-variable
// filter per band and channel, band after band: the reference for the
// vectorised bank. Only the banks (tuning, envelopes, band gains, the sum) are
// its own; the stages around them (the modulator and output filters, the
// carrier's choice, the level trim) are the unit's, so that a fault there is
// not copied into the reference. It reads the same state tree; its noise
// carrier is drawn anew, so comparisons use the side chain as the carrier.
class KalMuroReference : public NodeBase
{
public:
    using Parameter = KalMuroNode::Parameter;
    static constexpr int maxBands = KalMuroNode::maxBands, numBanks = 2, analysisBank = 0, synthesisBank = 1, maxChannels = 2;
    static constexpr int modulationInterval = KalMuroNode::modulationInterval;
    enum Jack
    {
        nasalJack = 0,
        formantJack
    };
    enum
    {
        numBandsParam = KalMuroNode::numBandsParam,
        carrierGainParam = KalMuroNode::carrierGainParam,
        lowGainParam = KalMuroNode::lowGainParam,
        midGainParam = KalMuroNode::midGainParam,
        highGainParam = KalMuroNode::highGainParam,
        attackParam = KalMuroNode::attackParam,
        releaseParam = KalMuroNode::releaseParam,
        formantParam = KalMuroNode::formantParam,
        clarityParam = KalMuroNode::clarityParam,
        nasalParam = KalMuroNode::nasalParam,
        retroParam = KalMuroNode::retroParam,
        sourceParam = KalMuroNode::sourceParam,
        mixParam = KalMuroNode::mixParam,
        bypassParam = KalMuroNode::bypassParam
    };

    explicit KalMuroReference (juce::ValueTree tree) : NodeBase ("kalMuro", nullptr, tree, &KalMuroNode::createDefaultState) {}

    void prepare (double sampleRate, int blockSize, int numChannels) override;
    void render (juce::AudioBuffer<float>& main, juce::AudioBuffer<float>& sideChain, juce::MidiBuffer& midi) override;
    int getNumBands() const noexcept;

private:
    struct BandEnvelope
    {
        float level = 0.0f;
        float attackCoefficient = 1.0f;
        float releaseCoefficient = 1.0f;
    };
    using Filter = juce::dsp::StateVariableTPTFilter<float>;

    void updateBands();
    void updateBandGains();
    void updateEnvelopeCoefficients();
    void tuneBands (int n, float formant, float nasal, float clarity) noexcept;
    float limitCutoff (float frequency) const noexcept;
    void processChunk (juce::AudioBuffer<float>& main, const juce::AudioBuffer<float>& sideChain, bool useSideChain, int start,
                       int length, bool& modulationActive) noexcept;

    std::array<std::array<std::array<Filter, maxBands>, maxChannels>, numBanks> bandFilters;
    std::array<std::array<BandEnvelope, maxBands>, maxChannels> bandEnvelopes {};
    juce::AudioBuffer<float> inputCopy;
    juce::AudioBuffer<float> noiseBuffer;
    KalMuroNode::Framing framing;
    std::array<float, maxBands> bandGains {1.0f};
    std::array<float, maxBands> analysisFrequencies {};
    std::array<float, maxBands> synthesisFrequencies {};
};

namespace kalMuroReference
{
// Band layout: both banks span 160:1 from 80 Hz; the synthesis bank starts at
// 80 Hz x nasal x formant and ends at 12.8 kHz x formant.
constexpr float lowestBandFrequency = 80.0f;
constexpr float bandSpan = 160.0f;

// Band-gain classification of the synthesis frequencies.
constexpr float lowBandLimit = 320.0f;
constexpr float highBandLimit = 2800.0f;

constexpr float bandWeightTotal = 5.2f;

// Modulation depth of both jacks and the ranges their values are held in.
constexpr float jackDepth = 0.5f;
constexpr float nasalMin = 0.8f, nasalMax = 6.0f;
constexpr float formantMin = 0.4f, formantMax = 1.6f;

constexpr double minimumAttack = 0.001;
} // namespace kalMuroReference

using namespace kalMuroReference;

inline int KalMuroReference::getNumBands() const noexcept
{
    return KalMuroNode::bandCounts[(size_t) KalMuroNode::bandCountIndex (getParameterValue (numBandsParam))];
}

inline float KalMuroReference::limitCutoff (float frequency) const noexcept
{
    return limitCutoffBelowNyquist (frequency, sampleRate);
}

inline void KalMuroReference::tuneBands (int n, float formant, float nasal, float clarity) noexcept
{
    const float lastBand = (float) (n - 1);
    const float synthesisBase = (formant * lowestBandFrequency) * nasal;
    const float synthesisSpan = bandSpan / nasal;

    for (int k = 0; k < n; ++k)
    {
        const float t = (float) k / lastBand;
        analysisFrequencies[(size_t) k] = std::pow (bandSpan, t) * lowestBandFrequency;
        synthesisFrequencies[(size_t) k] = std::pow (synthesisSpan, t) * synthesisBase;
    }

    const auto q = (float) ((double) clarity / std::sqrt (2.0));

    for (int bank = 0; bank < numBanks; ++bank)
    {
        const auto& frequencies = bank == analysisBank ? analysisFrequencies : synthesisFrequencies;
        for (auto& channelFilters : bandFilters[(size_t) bank])
        {
            for (int k = 0; k < n; ++k)
            {
                auto& filter = channelFilters[(size_t) k];
                const float cutoff = limitCutoff (frequencies[(size_t) k]);

                // Each setter recomputes the coefficients; skip the ones
                // that would not change them.
                if (filter.getCutoffFrequency() != cutoff)
                    filter.setCutoffFrequency (cutoff);
                if (filter.getResonance() != q)
                    filter.setResonance (q);
            }
        }
    }
}

inline void KalMuroReference::updateBands()
{
    tuneBands (getNumBands(), getParameterValue (formantParam), getParameterValue (nasalParam), getParameterValue (clarityParam));
    updateBandGains();
}

inline void KalMuroReference::updateBandGains()
{
    const int n = getNumBands();
    const float low = getParameterValue (lowGainParam);
    const float mid = getParameterValue (midGainParam);
    const float high = getParameterValue (highGainParam);

    for (int k = 0; k < n; ++k)
    {
        const float f = synthesisFrequencies[(size_t) k];
        bandGains[(size_t) k] = f < lowBandLimit ? low : (f > highBandLimit ? high : mid);
    }
}

inline void KalMuroReference::updateEnvelopeCoefficients()
{
    const float attackCoefficient = 1.0f - getParameterValue (attackParam);
    const float releaseCoefficient = 1.0f - getParameterValue (releaseParam);

    for (auto& channelEnvelopes : bandEnvelopes)
    {
        for (auto& envelope : channelEnvelopes)
        {
            envelope.attackCoefficient = attackCoefficient;
            envelope.releaseCoefficient = releaseCoefficient;
        }
    }
}

inline void KalMuroReference::prepare (double newSampleRate, int newBlockSize, int newNumChannels)
{
    NodeBase::prepare (newSampleRate, newBlockSize, newNumChannels);

    const int samples = juce::jmax (1, newBlockSize);

    // The band filters take their sample rate first, so that the tuning
    // below computes their coefficients (and limits their cut-offs) for it.
    // Preparing clears their states.
    for (auto& bank : bandFilters)
    {
        for (auto& channelFilters : bank)
        {
            for (auto& filter : channelFilters)
            {
                filter.setType (juce::dsp::StateVariableTPTFilterType::bandpass);
                filter.prepare ({newSampleRate, (juce::uint32) samples, 1});
            }
        }
    }

    updateBands();

    // The noise carrier is drawn here, never on the audio thread, and replayed
    // every block.
    noiseBuffer.setSize (maxChannels, samples, false, false, false);
    for (int ch = 0; ch < maxChannels; ++ch)
    {
        auto* noise = noiseBuffer.getWritePointer (ch);
        for (int i = 0; i < samples; ++i)
            noise[i] = (float) pxRand() / (float) pxRandMax * 0.5f;
    }

    inputCopy.setSize (maxChannels, samples, false, true, false);

    updateEnvelopeCoefficients();

    framing.prepare (newSampleRate, samples, maxChannels);

    updateBandGains();
}

inline void KalMuroReference::render (juce::AudioBuffer<float>& main, juce::AudioBuffer<float>& sideChain, juce::MidiBuffer&)
{
    if (getParameterValue (bypassParam) > 0.5f)
        return;

    const int numSamples = main.getNumSamples();
    const int chunkSize = juce::jmin (inputCopy.getNumSamples(), noiseBuffer.getNumSamples());
    if (numSamples <= 0 || main.getNumChannels() <= 0 || chunkSize <= 0)
        return;

    const bool useSideChain = getParameterValue (sourceParam) > 0.5f && hasSideChain (main, sideChain);

    // A block longer than the prepared size runs as several chunks, so that
    // the input copy and the noise block never run out.
    bool modulationActive = false;
    for (int start = 0; start < numSamples; start += chunkSize)
        processChunk (main, sideChain, useSideChain, start, juce::jmin (chunkSize, numSamples - start), modulationActive);
}

inline void KalMuroReference::processChunk (juce::AudioBuffer<float>& main, const juce::AudioBuffer<float>& sideChain,
                                            bool useSideChain, int start, int length, bool& modulationActive) noexcept
{
    const int channels = juce::jmin (main.getNumChannels(), maxChannels);

    const float mix = getParameterValue (mixParam);
    const float clarity = getParameterValue (clarityParam);
    const float carrierGain = getParameterValue (carrierGainParam);
    const int n = getNumBands();
    const float weight = bandWeightTotal / (float) n;
    const bool retro = getParameterValue (retroParam) > 0.5f;
    float formant = getParameterValue (formantParam);
    float nasal = getParameterValue (nasalParam);
    const float trim = KalMuroNode::trimFor (clarity);

    // The modulator: a band-limited, brightened copy of the input.
    for (int ch = 0; ch < channels; ++ch)
        inputCopy.copyFrom (ch, 0, main, ch, start, length);
    framing.processModulator (
        juce::dsp::AudioBlock<float> (inputCopy).getSubsetChannelBlock (0, (size_t) channels).getSubBlock (0, (size_t) length));

    for (int ch = 0; ch < channels; ++ch)
    {
        const float* modulator = inputCopy.getReadPointer (ch);
        int carrierLength = length;
        const float* carrier = KalMuroNode::carrierFor (sideChain, useSideChain, noiseBuffer, ch, start, length, carrierLength);

        float* out = main.getWritePointer (ch, start);
        auto& analysis = bandFilters[analysisBank][(size_t) ch];
        auto& synthesis = bandFilters[synthesisBank][(size_t) ch];
        auto& envelopes = bandEnvelopes[(size_t) ch];
        int retroCounter = 0;

        for (int i = 0; i < length; ++i)
        {
            const int position = start + i;
            if (ch == 0 && position % modulationInterval == 0)
            {
                if (const auto* peer = getInputJack (nasalJack))
                {
                    nasal = modulatedValue (getParameterValue (nasalParam), readJackSample (position, peer), nasalMin, nasalMax,
                                            jackDepth);
                    modulationActive = true;
                }
                if (const auto* peer = getInputJack (formantJack))
                {
                    formant = modulatedValue (getParameterValue (formantParam), readJackSample (position, peer), formantMin,
                                              formantMax, jackDepth);
                    modulationActive = true;
                }
                // The band gains keep the classification of the unmodulated tuning.
                if (modulationActive)
                    tuneBands (n, formant, nasal, clarity);
            }

            float m = KalMuroNode::shapeModulator (modulator[i]);
            const float c = juce::jmin (1.0f, carrierGain * (i < carrierLength ? carrier[i] : 0.0f));

            if (retro)
            {
                m = retroCounter == 0 ? 2.0f * m : 0.0f;
                m = juce::jmin (1.0f, m);
                retroCounter = (retroCounter + 1) % 3;
            }

            float sum = 0.0f;
            for (int k = 0; k < n; ++k)
            {
                const float e = std::abs (analysis[(size_t) k].processSample (0, m));
                auto& envelope = envelopes[(size_t) k];
                if (e > envelope.level)
                    envelope.level = (e - envelope.level) * envelope.attackCoefficient + envelope.level;
                else if (envelope.level > e)
                    envelope.level = envelope.level - (envelope.level - e) * envelope.releaseCoefficient;

                const float level = envelope.level > 1.0f ? 1.0f : ((double) envelope.level < 0.01 ? 0.0f : envelope.level);
                const float s = synthesis[(size_t) k].processSample (0, c);
                sum += trim * (s * ((level * weight) * bandGains[(size_t) k]));
            }

            out[i] = (1.0f - mix) * out[i] + sum * mix;
        }
    }

    framing.processOutput (juce::dsp::AudioBlock<float> (main)
                               .getSubsetChannelBlock (0, (size_t) channels)
                               .getSubBlock ((size_t) start, (size_t) length));
}
