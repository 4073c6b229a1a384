#include "dsp/BandEqualizer.h"

#include "dsp/CutoffLimit.h"

namespace
{
// Designed in double precision: at high rates a low cut-off puts the poles so
// close to z = 1 that single-precision coefficients move the response by dBs.
using ArrayCoefficients = juce::dsp::IIR::ArrayCoefficients<double>;
using Section = BandEqualizer::Section;

// Normalises by a0 exactly as juce::dsp::IIR::Coefficients does when it is
// assigned, so a section equals the one the matching maker would return.
Section normalise (const std::array<double, 6>& c)
{
    const double a0 = c[3];
    const double a0Inv = a0 != 0.0 ? 1.0 / c[3] : 0.0;
    return {c[0] * a0Inv, c[1] * a0Inv, c[2] * a0Inv, c[4] * a0Inv, c[5] * a0Inv};
}

// A first-order set as a second-order section with zero second terms; the
// filter then computes exactly what the first-order form computes.
Section normalise (const std::array<double, 4>& c)
{
    const double a0 = c[2];
    const double a0Inv = a0 != 0.0 ? 1.0 / c[2] : 0.0;
    return {c[0] * a0Inv, c[1] * a0Inv, 0.0, c[3] * a0Inv, 0.0};
}

const Section identitySection {1.0, 0.0, 0.0, 0.0, 0.0};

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
    // Until prepared, every section is all zeros and the output gain 0.
}

BandEqualizer::StateVariableSection BandEqualizer::toStateVariable (const Section& section)
{
    // The section's transfer function, read as the bilinear transform of an
    // analogue (B0 s^2 + B1 s + B2) / (s^2 + k s + 1) at the frequency scale g,
    // computed in double from its five coefficients.
    const double b0 = section[0], b1 = section[1], b2 = section[2], a1 = section[3], a2 = section[4];
    StateVariableSection svf;
    if (b0 == 1.0 && b1 == 0.0 && b2 == 0.0 && a1 == 0.0 && a2 == 0.0)
        return svf;

    // Inside the stability triangle both sums are positive; the designs keep
    // them so, and a floor keeps a degenerate section finite.
    constexpr double floor = 1.0e-30;
    const double plus = juce::jmax (floor, 1.0 + a1 + a2);
    const double minus = juce::jmax (floor, 1.0 - a1 + a2);
    const double g = std::sqrt (plus / minus);
    const double k = 2.0 * (1.0 - a2) / (minus * g);
    const double highGain = (b0 - b1 + b2) / minus;
    const double bandGain = 2.0 * (b0 - b2) / (minus * g);
    const double lowGain = (b0 + b1 + b2) / plus;

    const double d = 1.0 / (1.0 + g * (g + k));
    svf.a1 = (float) d;
    svf.a2 = (float) (g * d);
    svf.a3 = (float) (g * g * d);
    svf.m0 = (float) highGain;
    svf.m1 = (float) (bandGain - k * highGain);
    svf.m2 = (float) (lowGain - highGain);
    svf.passes = false;
    return svf;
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
    const auto designed = designBand (band.type.load(), band.frequency.load(), band.q.load(), band.order.load(), band.gain.load(),
                                      sampleRate.load());

    for (int s = 0; s < numStages; ++s)
    {
        const int section = index * numStages + s;
        const auto next = toStateVariable (designed[(size_t) s]);
        // A stage that starts to filter starts from rest.
        if (filters[(size_t) section].passes && !next.passes)
            for (int ch = 0; ch < preparedChannels; ++ch)
                states[(size_t) (ch * numSections + section)] = {};
        sections[(size_t) section] = designed[(size_t) s];
        filters[(size_t) section] = next;
    }
}

void BandEqualizer::prepare (float newSampleRate, int maximumBlockSize, int numChannels)
{
    juce::ignoreUnused (maximumBlockSize);
    sampleRate.store ((double) newSampleRate);
    pendingBands.store (0);
    preparedChannels = juce::jmax (0, numChannels);
    states.assign ((size_t) (preparedChannels * numSections), {});
    if (newSampleRate > 0.0f)
        for (int i = 0; i < numBands; ++i)
            installBand (i);

    gainPending.store (false);
    outputGain = 1.0f;
}

void BandEqualizer::reset() { std::fill (states.begin(), states.end(), std::array<float, 2> {}); }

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

float BandEqualizer::getOutputGain() const noexcept { return outputGain; }

BandEqualizer::Section BandEqualizer::getStageSection (int band, int stage) const
{
    if (juce::isPositiveAndBelow (band, numBands) && juce::isPositiveAndBelow (stage, numStages))
        return sections[(size_t) (band * numStages + stage)];
    return {};
}

BandEqualizer::StateVariableSection BandEqualizer::getStageFilter (int band, int stage) const
{
    if (juce::isPositiveAndBelow (band, numBands) && juce::isPositiveAndBelow (stage, numStages))
        return filters[(size_t) (band * numStages + stage)];
    return {};
}

void BandEqualizer::applyPendingChanges()
{
    if (auto dirty = pendingBands.exchange (0, std::memory_order_acq_rel); dirty != 0)
        for (int i = 0; i < numBands; ++i)
            if ((dirty & (1u << i)) != 0)
                installBand (i);

    if (gainPending.exchange (false, std::memory_order_acq_rel))
        outputGain = pendingGain.load();
}

void BandEqualizer::processStage (int section, float* x, int numSamples, int channel) noexcept
{
    const auto& f = filters[(size_t) section];
    auto& state = states[(size_t) (channel * numSections + section)];
    float s1 = state[0], s2 = state[1];
    for (int i = 0; i < numSamples; ++i)
    {
        const float v0 = x[i];
        const float v3 = v0 - s2;
        const float v1 = f.a1 * s1 + f.a2 * v3;
        const float v2 = s2 + f.a2 * s1 + f.a3 * v3;
        s1 = 2.0f * v1 - s1;
        s2 = 2.0f * v2 - s2;
        x[i] = f.m0 * v0 + f.m1 * v1 + f.m2 * v2;
    }
    state = {s1, s2};
}

void BandEqualizer::processStagePair (int section, float* x, float* y, int numSamples) noexcept
{
    // Two independent recursions in one loop: the same operations per channel
    // as processStage, interleaved so that neither waits for the other.
    const auto& f = filters[(size_t) section];
    auto& stateX = states[(size_t) section];
    auto& stateY = states[(size_t) (numSections + section)];
    float s1 = stateX[0], s2 = stateX[1], t1 = stateY[0], t2 = stateY[1];
    for (int i = 0; i < numSamples; ++i)
    {
        const float v0 = x[i], w0 = y[i];
        const float v3 = v0 - s2, w3 = w0 - t2;
        const float v1 = f.a1 * s1 + f.a2 * v3, w1 = f.a1 * t1 + f.a2 * w3;
        const float v2 = s2 + f.a2 * s1 + f.a3 * v3, w2 = t2 + f.a2 * t1 + f.a3 * w3;
        s1 = 2.0f * v1 - s1;
        s2 = 2.0f * v2 - s2;
        t1 = 2.0f * w1 - t1;
        t2 = 2.0f * w2 - t2;
        x[i] = f.m0 * v0 + f.m1 * v1 + f.m2 * v2;
        y[i] = f.m0 * w0 + f.m1 * w1 + f.m2 * w2;
    }
    stateX = {s1, s2};
    stateY = {t1, t2};
}

void BandEqualizer::process (juce::AudioBuffer<float>& buffer)
{
    // Until prepared the output gain is 0: the block comes out silent.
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
    const int n = buffer.getNumSamples();
    if (channels == 0 || n == 0)
        return;

    // A stereo block runs both channels through each stage together.
    const bool pairs = channels == 2;
    if (pairs)
        for (int section = 0; section < numSections; ++section)
            if (!filters[(size_t) section].passes)
                processStagePair (section, buffer.getWritePointer (0), buffer.getWritePointer (1), n);

    for (int ch = 0; ch < channels; ++ch)
    {
        float* x = buffer.getWritePointer (ch);
        if (!pairs)
            for (int section = 0; section < numSections; ++section)
                if (!filters[(size_t) section].passes)
                    processStage (section, x, n, ch);
        for (int i = 0; i < n; ++i)
            x[i] = softClipShape (x[i] * outputGain);

        // A non-finite input sample leaves the states non-finite for good:
        // checked once per block, they start again from rest.
        float sum = 0.0f;
        for (int section = 0; section < numSections; ++section)
        {
            const auto& state = states[(size_t) (ch * numSections + section)];
            sum += state[0] + state[1];
        }
        if (!std::isfinite (sum))
            std::fill_n (states.begin() + ch * numSections, numSections, std::array<float, 2> {});
    }
}
