#include "units/audio/KalMuroNode.h"

#include "engine/Random.h"
#include "dsp/CutoffLimit.h"

#include <cmath>
#include <limits>

using namespace StateKeys;

namespace
{
// Band layout: both banks span 160:1 from 80 Hz; the synthesis bank starts at
// 80 Hz x nasal x formant and ends at 12.8 kHz x formant.
constexpr float lowestBandFrequency = 80.0f, bandSpan = 160.0f;

// Band-gain classification of the synthesis frequencies.
constexpr float lowBandLimit = 320.0f, highBandLimit = 2800.0f;

constexpr float butterworthQ = 0.70710677f;

constexpr double minimumAttack = 0.001;
} // namespace

namespace
{
juce::String bandsText (float v, float, float)
{
    const auto& counts = KalMuroNode::bandCounts;
    return juce::String (counts[(size_t) juce::jlimit (0, (int) counts.size() - 1, (int) v)]) + " bands";
}

// The middle of the range reads 0%, its ends -100% and 100%.
juce::String bipolarText (float v, float min, float max)
{
    return ValueText::withUnit (max > min ? (v - min) * 200.0f / (max - min) - 100.0f : 0.0f, 0, "%");
}
float fromBipolarText (float n, float min, float max) { return min + (max - min) * (n + 100.0f) / 200.0f; }
} // namespace

KalMuroNode::KalMuroNode (PlexionAudioProcessor* owner, juce::ValueTree initialState)
    : NodeBase (kindName, owner, std::move (initialState), &createDefaultState)
{
}

const ParameterTable<KalMuroNode::numParameters> KalMuroNode::parameterTable = declareParameters<numParameters> (
    declare (numBandsParam, "num_bands", 0.0, 4.0, 4.0).shows (bandsText, bandStepOf).steps ({"8", "12", "16", "24", "32"}),
    declare (carrierGainParam, "carrier_gain", (double) 0.2f, 10.0, 2.0).shows (ValueText::percent, ValueText::fromPercent),
    declare (lowGainParam, "low_gain", 0.0, 2.0, 1.0).shows (ValueText::percent, ValueText::fromPercent),
    declare (midGainParam, "mid_gain", 0.0, 2.0, 1.0).shows (ValueText::percent, ValueText::fromPercent),
    declare (highGainParam, "high_gain", 0.0, 2.0, 1.0).shows (ValueText::percent, ValueText::fromPercent),
    declare (attackParam, "attack", (double) 0.001f, (double) 0.9f, (double) 0.2f)
        .shows (ValueText::percentOfRange, ValueText::fromPercentOfRange),
    declare (releaseParam, "release", (double) 0.8f, (double) 0.9999f, (double) 0.86f)
        .shows (ValueText::percentOfRange, ValueText::fromPercentOfRange),
    declare (formantParam, "formant", (double) 0.4f, (double) 1.6f, 1.0).shows (bipolarText, fromBipolarText),
    declare (clarityParam, "clarity", 6.0, 19.0, 12.5).shows (bipolarText, fromBipolarText),
    declare (nasalParam, "nasal", (double) 0.8f, 6.0, 1.0).shows (ValueText::percentOfRange, ValueText::fromPercentOfRange),
    declare (retroParam, "retro", 0.0, 1.0, 0.0), declare (sourceParam, "source", 0.0, 1.0, 0.0),
    declare (mixParam, "mix", 0.0, 1.0, 1.0).shows (ValueText::percent, ValueText::fromPercent),
    declare (bypassParam, "bypass", 0.0, 1.0, 0.0));

const JackTable<2> KalMuroNode::jackTable {{{"nasal", true}, {"formant", true}}};

juce::ValueTree KalMuroNode::createDefaultState() { return buildDefaultState (kindName, parameterTable, jackTable); }

float KalMuroNode::bandStepOf (float typed, float, float)
{
    for (size_t i = 0; i < bandCounts.size(); ++i)
        if ((float) bandCounts[i] == typed)
            return (float) i;
    return std::numeric_limits<float>::quiet_NaN();
}

float KalMuroNode::bandStepFor (float typed, float currentStep)
{
    const float step = bandStepOf (typed, 0.0f, 0.0f);
    return std::isnan (step) ? currentStep : step;
}

int KalMuroNode::bandCountIndex (float numBandsValue) noexcept
{
    // A stored tree is adopted unchecked: keep any value inside the table.
    if (!(numBandsValue > 0.0f))
        return 0;
    if (numBandsValue >= 4.0f)
        return 4;
    return (int) numBandsValue;
}

int KalMuroNode::getNumBands() const noexcept { return bandCounts[(size_t) bandCountIndex (getParameterValue (numBandsParam))]; }

float KalMuroNode::shapeModulator (float x) noexcept
{
    return juce::dsp::FastMathApproximations::sinh (juce::jlimit (-sinhInputLimit, sinhInputLimit, x));
}

float KalMuroNode::limitCutoff (float frequency) const noexcept { return limitCutoffBelowNyquist (frequency, sampleRate); }

void KalMuroNode::tuneBands (int n, float formant, float nasal, float clarity) noexcept
{
    // Modulation asks for a retune every few samples: nothing to do while the
    // values stand, and the analysis bank follows only the band count and
    // clarity.
    const bool sameAnalysis = tuning.valid && tuning.bands == n && tuning.clarity == clarity;
    if (sameAnalysis && tuning.formant == formant && tuning.nasal == nasal)
        return;
    tuning = {true, n, formant, nasal, clarity};

    const float lastBand = (float) (n - 1);
    const float synthesisBase = (formant * lowestBandFrequency) * nasal;
    const float synthesisSpan = bandSpan / nasal;

    for (int k = 0; k < n; ++k)
    {
        const float t = (float) k / lastBand;
        if (!sameAnalysis)
            analysisFrequencies[(size_t) k] = std::pow (bandSpan, t) * lowestBandFrequency;
        synthesisFrequencies[(size_t) k] = std::pow (synthesisSpan, t) * synthesisBase;
    }

    const auto q = (float) ((double) clarity / std::sqrt (2.0));

    for (int bank = sameAnalysis ? synthesisBank : 0; bank < numBanks; ++bank)
    {
        const auto& frequencies = bank == analysisBank ? analysisFrequencies : synthesisFrequencies;
        auto& filters = banks[(size_t) bank];
        for (int k = 0; k < n; ++k)
        {
            // A retune computes a tangent: skip the bands it would not change.
            const float cutoff = limitCutoff (frequencies[(size_t) k]);
            if (filters.cutoff[(size_t) k] != cutoff || filters.resonance[(size_t) k] != q)
                filters.setBand (k, cutoff, q, bankSampleRate);
        }
    }
}

void KalMuroNode::BandBank::setBand (int band, float cutoffHz, float q, double rate) noexcept
{
    // The same arithmetic, in the same precision, as JUCE's
    // StateVariableTPTFilter, so the bank computes what it computes.
    const auto k = (size_t) band;
    cutoff[k] = cutoffHz;
    resonance[k] = q;
    const auto gain = static_cast<float> (std::tan (juce::MathConstants<double>::pi * cutoffHz / rate));
    const auto r2 = static_cast<float> (1.0 / q);
    g[k] = gain;
    gPlusR2[k] = gain + r2;
    h[k] = static_cast<float> (1.0 / (1.0 + r2 * gain + gain * gain));
}

void KalMuroNode::BandBank::reset (int channel) noexcept
{
    s1[(size_t) channel].fill (0.0f);
    s2[(size_t) channel].fill (0.0f);
}

void KalMuroNode::updateBands()
{
    tuneBands (getNumBands(), getParameterValue (formantParam), getParameterValue (nasalParam), getParameterValue (clarityParam));
    updateBandGains();
}

void KalMuroNode::updateBandGains()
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

void KalMuroNode::updateEnvelopeCoefficients()
{
    attackCoefficient = 1.0f - getParameterValue (attackParam);
    releaseCoefficient = 1.0f - getParameterValue (releaseParam);
}

void KalMuroNode::parameterValueChanged (int hostParameterIndex, float normalisedValue)
{
    // The filters, gains and envelope coefficients follow at the start of the
    // next block, on the audio thread, which alone retunes the filters.
    if (applyParameterChange (hostParameterIndex, normalisedValue) == attackParam &&
        (double) getParameterValue (attackParam) < minimumAttack)
        storeParameterValue (attackParam, (float) minimumAttack);
}

void KalMuroNode::applyParameterChanges()
{
    const auto changes = takeParameterChanges();
    if (changes == 0)
        return;

    const auto any = [changes] (std::initializer_list<int> indexes)
    {
        for (int i : indexes)
            if (hasChanged (changes, i))
                return true;
        return false;
    };
    if (any ({numBandsParam, formantParam, clarityParam, nasalParam}))
        updateBands();
    else if (any ({lowGainParam, midGainParam, highGainParam}))
        updateBandGains();
    if (any ({attackParam, releaseParam}))
        updateEnvelopeCoefficients();
}

void KalMuroNode::prepare (double newSampleRate, int newBlockSize, int newNumChannels)
{
    NodeBase::prepare (newSampleRate, newBlockSize, newNumChannels);

    const int samples = juce::jmax (1, newBlockSize);

    // The band filters take their sample rate first, so that the tuning
    // below computes their coefficients (and limits their cut-offs) for it.
    // Preparing clears every state.
    bankSampleRate = newSampleRate;
    tuning.valid = false;
    for (auto& bank : banks)
    {
        bank.cutoff.fill (0.0f);
        bank.resonance.fill (0.0f);
        for (int ch = 0; ch < maxChannels; ++ch)
            bank.reset (ch);
    }
    for (auto& levels : envelopeLevels)
        levels.fill (0.0f);

    updateBands();
    updateEnvelopeCoefficients();

    framing.prepare (newSampleRate, samples, maxChannels);

    updateBandGains();
}

void KalMuroNode::render (juce::AudioBuffer<float>& main, juce::AudioBuffer<float>& sideChain, juce::MidiBuffer&)
{
    applyParameterChanges();
    renderAroundBanks (*this, framing, main, sideChain);
}

float KalMuroNode::processBands (int ch, int n, float m, float c, float weight, float trim) noexcept
{
    // One sample of the modulator m and the carrier c through every band: the
    // analysis filter, its envelope and the synthesis filter, a vector of
    // bands at a time. Each band's weighted output lands in bandTerms, which
    // are summed band after band. The arithmetic is the scalar one, operation
    // by operation, so every band computes exactly what a filter of its own
    // would.
    using V = juce::dsp::SIMDRegister<float>;
    constexpr int width = (int) V::size();
    const auto select = [] (V::vMaskType mask, V a, V b) { return (a & mask) + (b & ~mask); };

    auto& a = banks[analysisBank];
    auto& y = banks[synthesisBank];
    const V vm = V::expand (m), vc = V::expand (c), attack = V::expand (attackCoefficient),
            release = V::expand (releaseCoefficient), vWeight = V::expand (weight), vTrim = V::expand (trim),
            one = V::expand (1.0f), floor = V::expand (0.01f);

    for (int k = 0; k < n; k += width)
    {
        const auto load = [k] (const Bands& values) { return V::fromRawArray (values.data() + k); };
        const auto store = [k] (Bands& values, V v) { v.copyToRawArray (values.data() + k); };

        const V ag = load (a.g), s1 = load (a.s1[(size_t) ch]), s2 = load (a.s2[(size_t) ch]);
        const V aHighPass = load (a.h) * (vm - s1 * load (a.gPlusR2) - s2);
        const V aBandPass = aHighPass * ag + s1;
        store (a.s1[(size_t) ch], aHighPass * ag + aBandPass);
        const V aLowPass = aBandPass * ag + s2;
        store (a.s2[(size_t) ch], aBandPass * ag + aLowPass);

        // Rises by the attack share, falls by the release share, holds when
        // equal (the fall then subtracts nothing).
        const V e = V::abs (aBandPass);
        const V old = load (envelopeLevels[(size_t) ch]);
        const V level = select (V::greaterThan (e, old), (e - old) * attack + old, old - (old - e) * release);
        store (envelopeLevels[(size_t) ch], level);
        // (double) level < 0.01 holds exactly for the floats up to 0.01f.
        const V audible = level & ~V::lessThanOrEqual (level, floor);
        const V held = select (V::greaterThan (level, one), one, audible);

        const V yg = load (y.g), t1 = load (y.s1[(size_t) ch]), t2 = load (y.s2[(size_t) ch]);
        const V yHighPass = load (y.h) * (vc - t1 * load (y.gPlusR2) - t2);
        const V yBandPass = yHighPass * yg + t1;
        store (y.s1[(size_t) ch], yHighPass * yg + yBandPass);
        const V yLowPass = yBandPass * yg + t2;
        store (y.s2[(size_t) ch], yBandPass * yg + yLowPass);

        store (bandTerms, vTrim * (yBandPass * ((held * vWeight) * load (bandGains))));
    }

    float sum = 0.0f;
    for (int k = 0; k < n; ++k)
        sum += bandTerms[(size_t) k];
    return sum;
}

void KalMuroNode::recoverFromNonFiniteStates (int channels) noexcept
{
    // A non-finite input sample reaches every recursive state and would stay
    // there (a NaN envelope never moves again). Checked once per chunk, what
    // is not finite starts afresh, so the chunk after it comes out clean (the
    // framing's filters likewise).
    for (int ch = 0; ch < channels; ++ch)
    {
        // One sum per vector lane: a NaN or an infinity anywhere makes it
        // non-finite.
        using V = juce::dsp::SIMDRegister<float>;
        V sum = V::expand (0.0f);
        for (int k = 0; k < maxBands; k += (int) V::size())
        {
            const auto load = [k] (const Bands& values) { return V::fromRawArray (values.data() + k); };
            for (const auto& bank : banks)
                sum += load (bank.s1[(size_t) ch]) + load (bank.s2[(size_t) ch]);
            sum += load (envelopeLevels[(size_t) ch]);
        }
        if (!std::isfinite (sum.sum()))
        {
            for (auto& bank : banks)
                bank.reset (ch);
            envelopeLevels[(size_t) ch].fill (0.0f);
        }
    }
}

//==============================================================================
void KalMuroNode::Framing::prepare (double rate, int samples, int numChannels)
{
    if (rate != coefficientRate)
    {
        coefficientRate = rate;
        const auto limit = [rate] (float frequency) { return limitCutoffBelowNyquist (frequency, (float) rate); };
        using Coefficients = juce::dsp::IIR::Coefficients<float>;
        // The duplicators' channel filters share their coefficient object, so
        // the new values are copied into it rather than replacing it.
        *inputHighShelf.state = *Coefficients::makeHighShelf (rate, limit (2700.0f), 1.0f, 3.0f);
        *inputLowPass.state = *Coefficients::makeLowPass (rate, limit (8000.0f), butterworthQ);
        *inputHighPass.state = *Coefficients::makeHighPass (rate, limit (200.0f), butterworthQ);
        *outputHighPass.state = *Coefficients::makeHighPass (rate, limit (60.0f), butterworthQ);
        *outputLowPass.state = *Coefficients::makeLowPass (rate, limit (12000.0f), butterworthQ);
    }

    const juce::dsp::ProcessSpec spec {rate, (juce::uint32) samples, (juce::uint32) numChannels};
    for (auto* filter : {&inputHighShelf, &inputHighPass, &inputLowPass, &outputLowPass, &outputHighPass})
    {
        filter->prepare (spec);
        filter->reset();
    }

    noise.setSize (numChannels, samples, false, false, true);
    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto* values = noise.getWritePointer (ch);
        for (int i = 0; i < samples; ++i)
            values[i] = (float) pxRand() / (float) pxRandMax * 0.5f;
    }

    inputCopy.setSize (numChannels, samples, false, true, true);
}

void KalMuroNode::Framing::makeModulator (const juce::AudioBuffer<float>& main, int start, int length, int channels) noexcept
{
    for (int ch = 0; ch < channels; ++ch)
        inputCopy.copyFrom (ch, 0, main, ch, start, length);

    auto block =
        juce::dsp::AudioBlock<float> (inputCopy).getSubsetChannelBlock (0, (size_t) channels).getSubBlock (0, (size_t) length);
    const juce::dsp::ProcessContextReplacing<float> context (block);
    inputHighPass.process (context);
    inputHighShelf.process (context);
    inputLowPass.process (context);
}

void KalMuroNode::Framing::processOutput (juce::AudioBuffer<float>& main, int start, int length, int channels) noexcept
{
    auto block = juce::dsp::AudioBlock<float> (main)
                     .getSubsetChannelBlock (0, (size_t) channels)
                     .getSubBlock ((size_t) start, (size_t) length);
    const juce::dsp::ProcessContextReplacing<float> context (block);
    outputHighPass.process (context);
    outputLowPass.process (context);
}

void KalMuroNode::Framing::recoverFromNonFiniteSamples (const juce::AudioBuffer<float>& main, int start, int length,
                                                        int channels) noexcept
{
    const int last = length - 1;
    bool inputClean = true, outputClean = true;
    for (int ch = 0; ch < channels; ++ch)
    {
        inputClean = inputClean && std::isfinite (inputCopy.getSample (ch, last));
        outputClean = outputClean && std::isfinite (main.getSample (ch, start + last));
    }
    if (!inputClean)
        for (auto* filter : {&inputHighPass, &inputHighShelf, &inputLowPass})
            filter->reset();
    if (!outputClean)
        for (auto* filter : {&outputHighPass, &outputLowPass})
            filter->reset();
}

const float* KalMuroNode::Framing::getCarrier (const juce::AudioBuffer<float>& sideChain, bool useSideChain, int ch, int start,
                                               int length, int& carrierLength) const noexcept
{
    carrierLength = length;
    if (!useSideChain)
        return noise.getReadPointer (ch);

    const int sideChannel = juce::jmin (ch, sideChain.getNumChannels() - 1);
    // A side chain shorter than the main buffer is read as silence past its end.
    carrierLength = juce::jlimit (0, length, sideChain.getNumSamples() - start);
    return sideChain.getReadPointer (sideChannel) + juce::jmin (start, sideChain.getNumSamples());
}
