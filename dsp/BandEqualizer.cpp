#include "dsp/BandEqualizer.h"

#include "dsp/CutoffLimit.h"

namespace
{
using ArrayCoefficients = juce::dsp::IIR::ArrayCoefficients<float>;
using Section = BandEqualizer::Section;

// Normalises by a0 exactly as juce::dsp::IIR::Coefficients does when it is
// assigned, so a section equals the one the matching maker would return.
Section normalise (const std::array<float, 6>& c)
{
    const float a0 = c[3];
    const float a0Inv = a0 != 0.0f ? 1.0f / c[3] : 0.0f;
    return {c[0] * a0Inv, c[1] * a0Inv, c[2] * a0Inv, c[4] * a0Inv, c[5] * a0Inv};
}

// A first-order set as a second-order section with zero second terms; the
// filter then computes exactly what the first-order form computes.
Section normalise (const std::array<float, 4>& c)
{
    const float a0 = c[2];
    const float a0Inv = a0 != 0.0f ? 1.0f / c[2] : 0.0f;
    return {c[0] * a0Inv, c[1] * a0Inv, 0.0f, c[3] * a0Inv, 0.0f};
}

const Section identitySection {1.0f, 0.0f, 0.0f, 0.0f, 0.0f};

Section designSection (EqBandType type, double rate, float f, float q, float gain)
{
    switch (type)
    {
        case EqBandType::highPass:
            return normalise (ArrayCoefficients::makeHighPass (rate, f, q));
        case EqBandType::firstOrderHighPass:
            return normalise (ArrayCoefficients::makeFirstOrderHighPass (rate, f));
        case EqBandType::lowShelf:
            return normalise (ArrayCoefficients::makeLowShelf (rate, f, q, gain));
        case EqBandType::bandPass:
            return normalise (ArrayCoefficients::makeBandPass (rate, f, q));
        case EqBandType::allPass:
            return normalise (ArrayCoefficients::makeAllPass (rate, f, q));
        case EqBandType::firstOrderAllPass:
            return normalise (ArrayCoefficients::makeFirstOrderAllPass (rate, f));
        case EqBandType::notch:
            return normalise (ArrayCoefficients::makeNotch (rate, f, q));
        case EqBandType::peak:
            return normalise (ArrayCoefficients::makePeakFilter (rate, f, q, gain));
        case EqBandType::highShelf:
            return normalise (ArrayCoefficients::makeHighShelf (rate, f, q, gain));
        case EqBandType::firstOrderLowPass:
            return normalise (ArrayCoefficients::makeFirstOrderLowPass (rate, f));
        case EqBandType::lowPass:
            return normalise (ArrayCoefficients::makeLowPass (rate, f, q));
        case EqBandType::off:
        default:
            return identitySection;
    }
}
} // namespace

float softClipShape (float x)
{
    const float quotient = x / (1.0f + std::abs (x));
    return (float) (0.6 * (double) quotient + 0.4 * (double) x);
}

BandEqualizer::BandEqualizer() : bands ((size_t) numBands)
{
    for (int i = 0; i < numBands; ++i)
    {
        auto& band = bands[(size_t) i];
        band.type = EqBandType::peak;
        band.frequency = (float) (20.0 * std::pow (160.0, i / 7.0));
        band.q = 0.707f;
        band.order = 2;
        band.gain = 1.0f;
        band.enabled = true;
    }

    collectStages (std::make_index_sequence<numBands>());
    chain.get<numBands>().setRampDurationSeconds (0.0);
    chain.get<numBands>().setGainLinear (0.0f);
    chain.get<numBands + 1>().functionToUse = softClipShape;
}

template <size_t... Index> void BandEqualizer::collectStages (std::index_sequence<Index...>)
{
    auto collect = [this] (int bandIndex, Band& band)
    {
        stages[(size_t) (bandIndex * numStages + 0)] = &band.template get<0>();
        stages[(size_t) (bandIndex * numStages + 1)] = &band.template get<1>();
        stages[(size_t) (bandIndex * numStages + 2)] = &band.template get<2>();
    };
    (collect ((int) Index, chain.template get<Index>()), ...);
}

BandEqualizer::BandSections BandEqualizer::designBand (EqBandType type, float frequency, float q, int order, float gain,
                                                       double rate)
{
    // Keep the design inside what the formulas accept: a cut-off above 0 and
    // below Nyquist, a positive Q.
    const float f = limitCutoffToAudioBand (frequency, rate);
    const float safeQ = juce::jmax (1.0e-3f, q);

    const Section main = designSection (type, rate, f, safeQ, gain);

    // The companion of a two-pole type is the same type at Q 0.707 and unity
    // gain; a first-order type cascades itself.
    const bool firstOrder =
        type == EqBandType::firstOrderHighPass || type == EqBandType::firstOrderAllPass || type == EqBandType::firstOrderLowPass;
    Section companion = identitySection;
    if (firstOrder)
        companion = main;
    else if (type != EqBandType::off)
        companion = designSection (type, rate, f, companionQ, 1.0f);

    if (order <= 2)
        return {main, identitySection, identitySection};
    if (order <= 4)
        return {companion, main, identitySection};
    return {companion, companion, main};
}

void BandEqualizer::installBand (int index)
{
    const auto& band = bands[(size_t) index];
    const auto sections = designBand (band.type.load(), band.frequency.load(), band.q.load(), band.order.load(), band.gain.load(),
                                      sampleRate.load());

    for (int s = 0; s < numStages; ++s)
    {
        // The storage holds a second-order section since construction, so
        // this writes in place and never reallocates.
        auto& coefficients = *stages[(size_t) (index * numStages + s)]->state;
        jassert (coefficients.coefficients.size() == 5);
        std::copy (sections[(size_t) s].begin(), sections[(size_t) s].end(), coefficients.getRawCoefficients());
    }
}

void BandEqualizer::prepare (float newSampleRate, int maximumBlockSize, int numChannels)
{
    sampleRate.store ((double) newSampleRate);
    pendingBands.store (0);
    if (newSampleRate > 0.0f)
        for (int i = 0; i < numBands; ++i)
            installBand (i);

    preparedChannels = juce::jmax (0, numChannels);
    chain.prepare ({(double) newSampleRate, (juce::uint32) juce::jmax (1, maximumBlockSize), (juce::uint32) preparedChannels});
    chain.get<numBands + 1>().functionToUse = softClipShape;

    gainPending.store (false);
    chain.get<numBands>().setGainLinear (1.0f);
}

void BandEqualizer::updateBand (int index)
{
    if (sampleRate.load() <= 0.0 || !juce::isPositiveAndBelow (index, numBands))
        return;
    pendingBands.fetch_or (1u << index, std::memory_order_acq_rel);
}

void BandEqualizer::setOutputGain (float linearGain)
{
    pendingGain.store (linearGain);
    gainPending.store (true, std::memory_order_release);
}

float BandEqualizer::getOutputGain() const noexcept { return chain.get<numBands>().getGainLinear(); }

BandEqualizer::Section BandEqualizer::getStageSection (int band, int stage) const
{
    Section section {};
    if (juce::isPositiveAndBelow (band, numBands) && juce::isPositiveAndBelow (stage, numStages))
    {
        const auto& coefficients = *stages[(size_t) (band * numStages + stage)]->state;
        std::copy_n (coefficients.getRawCoefficients(), 5, section.begin());
    }
    return section;
}

void BandEqualizer::applyPendingChanges()
{
    if (auto dirty = pendingBands.exchange (0, std::memory_order_acq_rel); dirty != 0)
        for (int i = 0; i < numBands; ++i)
            if ((dirty & (1u << i)) != 0)
                installBand (i);

    if (gainPending.exchange (false, std::memory_order_acq_rel))
        chain.get<numBands>().setGainLinear (pendingGain.load());
}

void BandEqualizer::process (juce::AudioBuffer<float>& buffer)
{
    // Until prepared the chain has no filter per channel and its output gain
    // is 0: the block comes out silent.
    if (sampleRate.load() <= 0.0)
    {
        buffer.clear();
        return;
    }
    if (preparedChannels == 0)
        return;

    applyPendingChanges();
    buffer.setNotClear();

    // Channels beyond those prepared have no filters; they are left as they are.
    const int channels = juce::jmin (buffer.getNumChannels(), preparedChannels);
    if (channels == 0 || buffer.getNumSamples() == 0)
        return;

    juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers(), (size_t) channels, (size_t) buffer.getNumSamples());
    chain.process (juce::dsp::ProcessContextReplacing<float> (block));
}
