#pragma once

#include "dsp/CutoffLimit.h"
#include "units/audio/KalMuroNode.h"

// kalMuro's band banks as they were computed with one JUCE state-variable
// filter per band and channel, band after band: the reference for the
// vectorised bank. Only the banks are its own: their layout and tuning (every
// band retuned at every call, where the unit skips what would not change),
// the envelopes, the band gains and the weighted sum. The unit's own
// renderAroundBanks runs the stages around them (modulator and output filters,
// carrier, jacks, retro, mix), so that a fault there is neither copied into
// the reference nor hidden by it. It reads the same state tree; its noise
// carrier is drawn anew, so comparisons use the side chain as the carrier.
class KalMuroReference : public NodeBase
{
public:
    using Node = KalMuroNode;

    explicit KalMuroReference (juce::ValueTree tree) : NodeBase (Node::kindName, nullptr, tree, &Node::createDefaultState) {}

    void prepare (double sampleRate, int blockSize, int numChannels) override;
    void render (juce::AudioBuffer<float>& main, juce::AudioBuffer<float>& sideChain, juce::MidiBuffer&) override
    {
        Node::renderAroundBanks (*this, framing, main, sideChain);
    }

    // The banks, as renderAroundBanks drives them.
    int getNumBands() const noexcept
    {
        return Node::bandCounts[(size_t) Node::bandCountIndex (getParameterValue (Node::numBandsParam))];
    }
    void tuneBands (int n, float formant, float nasal, float clarity) noexcept;
    float processBands (int channel, int n, float m, float c, float weight, float trim) noexcept;
    // The reference is fed finite signals only.
    void recoverFromNonFiniteStates (int) noexcept {}

private:
    using Filter = juce::dsp::StateVariableTPTFilter<float>;

    // One band: its analysis and synthesis filters and its envelope on each
    // channel, and its gain.
    struct Band
    {
        std::array<Filter, Node::maxChannels> analysis, synthesis;
        std::array<float, Node::maxChannels> envelope {};
        float synthesisCentre = 0.0f;
        float gain = 1.0f;
    };

    std::array<Band, Node::maxBands> bands;
    // The shares of a rise and of a fall the envelopes follow.
    float rise = 1.0f, fall = 1.0f;
    Node::Framing framing;
};

inline void KalMuroReference::tuneBands (int n, float formant, float nasal, float clarity) noexcept
{
    // The analysis bank spans 160:1 up from 80 Hz; the synthesis bank spans
    // 160:1 / nasal up from 80 Hz x formant x nasal, so it ends at 12.8 kHz x
    // formant.
    const auto q = (float) ((double) clarity / std::sqrt (2.0));
    for (int k = 0; k < n; ++k)
    {
        auto& band = bands[(size_t) k];
        const float position = (float) k / (float) (n - 1);
        const float analysisCentre = std::pow (160.0f, position) * 80.0f;
        band.synthesisCentre = std::pow (160.0f / nasal, position) * (formant * 80.0f * nasal);

        for (int ch = 0; ch < Node::maxChannels; ++ch)
        {
            for (auto [filter, centre] : {std::pair (&band.analysis[(size_t) ch], analysisCentre),
                                          std::pair (&band.synthesis[(size_t) ch], band.synthesisCentre)})
            {
                filter->setCutoffFrequency (limitCutoffBelowNyquist (centre, sampleRate));
                filter->setResonance (q);
            }
        }
    }
}

inline void KalMuroReference::prepare (double newSampleRate, int newBlockSize, int newNumChannels)
{
    NodeBase::prepare (newSampleRate, newBlockSize, newNumChannels);

    // The filters take the rate before they are tuned for it; preparing
    // clears their states.
    const juce::dsp::ProcessSpec mono {newSampleRate, (juce::uint32) juce::jmax (1, newBlockSize), 1};
    for (auto& band : bands)
    {
        for (auto* filters : {&band.analysis, &band.synthesis})
        {
            for (auto& filter : *filters)
            {
                filter.setType (juce::dsp::StateVariableTPTFilterType::bandpass);
                filter.prepare (mono);
            }
        }
    }

    const int n = getNumBands();
    tuneBands (n, getParameterValue (Node::formantParam), getParameterValue (Node::nasalParam),
               getParameterValue (Node::clarityParam));

    // A band's gain follows where its unmodulated synthesis centre lies: the
    // low gain below 320 Hz, the high gain above 2.8 kHz, else the mid gain.
    const float gainOfRegion[] = {getParameterValue (Node::lowGainParam), getParameterValue (Node::midGainParam),
                                  getParameterValue (Node::highGainParam)};
    for (int k = 0; k < n; ++k)
    {
        auto& band = bands[(size_t) k];
        band.gain = gainOfRegion[(band.synthesisCentre >= 320.0f ? 1 : 0) + (band.synthesisCentre > 2800.0f ? 1 : 0)];
    }

    rise = 1.0f - getParameterValue (Node::attackParam);
    fall = 1.0f - getParameterValue (Node::releaseParam);

    framing.prepare (newSampleRate, juce::jmax (1, newBlockSize), Node::maxChannels);
}

inline float KalMuroReference::processBands (int ch, int n, float m, float c, float weight, float trim) noexcept
{
    float sum = 0.0f;
    for (int k = 0; k < n; ++k)
    {
        auto& band = bands[(size_t) k];
        auto& level = band.envelope[(size_t) ch];
        const float e = std::abs (band.analysis[(size_t) ch].processSample (0, m));
        if (e > level)
            level = (e - level) * rise + level;
        else if (level > e)
            level = level - (level - e) * fall;

        // Held at 1, and silent below 0.01.
        const float held = level > 1.0f ? 1.0f : ((double) level < 0.01 ? 0.0f : level);
        const float s = band.synthesis[(size_t) ch].processSample (0, c);
        sum += trim * (s * ((held * weight) * band.gain));
    }
    return sum;
}
