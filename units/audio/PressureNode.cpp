#include "units/audio/PressureNode.h"

#include <cstdint>
#include <cstring>
#include <limits>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace
{
// The detector's arithmetic, for two channels at once (one per lane of an
// SSE register; the upper two lanes idle), with a scalar form for other
// processors. The logarithm and the power are fast approximations:
//
// log2 x: the exponent, plus the series 2/ln2 (t + t^3/3 + ... + t^9/9),
// t = (f - 1) / (f + 1), of the mantissa f taken in [sqrt(1/2), sqrt(2));
// there |t| < 0.1716, so the first term left out is below 4e-10 and the
// result is within a few float roundings of the exact value.
//
// 2^y, y held in [-126, 127]: 2 to the nearest whole number n, times the
// Taylor series of e^z to z^7, z = ln2 (y - n), |z| <= 0.347 (the first term
// left out is below 6e-9 relative).
constexpr float log2Series[] = {2.8853900817779268f, 0.96179669392597560f, 0.57707801635558536f, 0.41219858311113240f,
                                0.32059889797532520f};
constexpr float expSeries[] = {1.0f / 5040.0f, 1.0f / 720.0f, 1.0f / 120.0f, 1.0f / 24.0f, 1.0f / 6.0f, 0.5f, 1.0f, 1.0f};
constexpr std::int32_t sqrtHalfBits = 0x3f3504f3;
constexpr float roundingShift = 12582912.0f; // 1.5 x 2^23: adding it rounds to a whole number
constexpr std::int32_t roundingShiftBits = 0x4b400000;
constexpr float decibelsPerOctave = 6.0205999132796239f; // 20 log10 (2)
constexpr float octavesPerDecibel = 0.16609640474436813f; // log2 (10) / 20
constexpr float ln2 = 0.69314718055994531f;

// The curve's and smoother's settings for one block.
struct Settings
{
    float threshold, ratio, knee, attack, release, mix, makeup;
};

#if defined(__SSE2__) || defined(_M_X64)
using Lanes = __m128;

inline Lanes all (float v) noexcept { return _mm_set1_ps (v); }
inline Lanes select (Lanes mask, Lanes a, Lanes b) noexcept { return _mm_or_ps (_mm_and_ps (mask, a), _mm_andnot_ps (mask, b)); }

inline Lanes fastLog2 (Lanes x) noexcept
{
    const __m128i bits = _mm_sub_epi32 (_mm_castps_si128 (x), _mm_set1_epi32 (sqrtHalfBits));
    const Lanes exponent = _mm_cvtepi32_ps (_mm_srai_epi32 (bits, 23));
    const Lanes f =
        _mm_castsi128_ps (_mm_add_epi32 (_mm_and_si128 (bits, _mm_set1_epi32 (0x007fffff)), _mm_set1_epi32 (sqrtHalfBits)));
    const Lanes one = all (1.0f);
    const Lanes t = _mm_div_ps (_mm_sub_ps (f, one), _mm_add_ps (f, one));
    const Lanes t2 = _mm_mul_ps (t, t);
    Lanes series = all (log2Series[4]);
    for (int i = 3; i >= 0; --i)
        series = _mm_add_ps (all (log2Series[i]), _mm_mul_ps (t2, series));
    return _mm_add_ps (exponent, _mm_mul_ps (t, series));
}

inline Lanes fastExp2 (Lanes y) noexcept
{
    y = _mm_min_ps (_mm_max_ps (y, all (-126.0f)), all (127.0f));
    const Lanes shifted = _mm_add_ps (y, all (roundingShift));
    const Lanes whole = _mm_sub_ps (shifted, all (roundingShift));
    const __m128i n = _mm_sub_epi32 (_mm_castps_si128 (shifted), _mm_set1_epi32 (roundingShiftBits));
    const Lanes z = _mm_mul_ps (_mm_sub_ps (y, whole), all (ln2));
    Lanes e = all (expSeries[0]);
    for (int i = 1; i < 8; ++i)
        e = _mm_add_ps (all (expSeries[i]), _mm_mul_ps (z, e));
    const Lanes scale = _mm_castsi128_ps (_mm_slli_epi32 (_mm_add_epi32 (n, _mm_set1_epi32 (127)), 23));
    return _mm_mul_ps (e, scale);
}

// Runs a block: detector samples d0/d1 in, main samples x0/x1 changed in
// place (they may be the same channel), reductions and their sums carried.
void runDetector (const Settings& s, const float* d0, const float* d1, float* x0, float* x1, int length, float* reductions,
                  float* sums) noexcept
{
    const Lanes signMask = all (-0.0f);
    const Lanes threshold = all (s.threshold), ratio = all (s.ratio), knee = all (s.knee), halfKnee = all (s.knee / 2.0f);
    const Lanes kneeSlope = all (1.0f / s.ratio - 1.0f), twiceKnee = all (2.0f * s.knee), two = all (2.0f);
    const Lanes attack = all (s.attack), release = all (s.release), one = all (1.0f);
    const Lanes dry = all (1.0f - s.mix), wet = all (s.mix), makeup = all (s.makeup);
    const Lanes floor = all (-100.0f), infinity = all (std::numeric_limits<float>::infinity());
    Lanes reduction = _mm_set_ps (0.0f, 0.0f, reductions[1], reductions[0]);
    Lanes sum = _mm_set_ps (0.0f, 0.0f, sums[1], sums[0]);

    for (int j = 0; j < length; ++j)
    {
        // Level in dB, -100 for silence, and for non-finite detector samples.
        const Lanes magnitude = _mm_andnot_ps (signMask, _mm_set_ps (0.0f, 0.0f, d1[j], d0[j]));
        const Lanes usable = _mm_and_ps (_mm_cmpgt_ps (magnitude, all (0.0f)), _mm_cmplt_ps (magnitude, infinity));
        const Lanes level =
            select (usable, _mm_max_ps (floor, _mm_mul_ps (all (decibelsPerOctave), fastLog2 (magnitude))), floor);

        // The 12 dB knee's curve, or the ratio above it, or none below.
        const Lanes overshoot = _mm_sub_ps (level, threshold);
        const Lanes into = _mm_sub_ps (overshoot, halfKnee);
        const Lanes inKnee = _mm_add_ps (level, _mm_div_ps (_mm_mul_ps (kneeSlope, _mm_mul_ps (into, into)), twiceKnee));
        const Lanes above = _mm_add_ps (threshold, _mm_div_ps (overshoot, ratio));
        const Lanes beyond = select (_mm_cmpgt_ps (_mm_mul_ps (two, overshoot), knee), above, level);
        const Lanes inside = _mm_cmple_ps (_mm_mul_ps (two, _mm_andnot_ps (signMask, overshoot)), knee);
        const Lanes target = _mm_sub_ps (level, select (inside, inKnee, beyond));

        // Attack and release smoothing of the squared reduction.
        const Lanes c = select (_mm_cmpgt_ps (target, reduction), attack, release);
        reduction = _mm_sqrt_ps (_mm_add_ps (_mm_mul_ps (_mm_sub_ps (one, c), _mm_mul_ps (target, target)),
                                             _mm_mul_ps (c, _mm_mul_ps (reduction, reduction))));
        sum = _mm_sub_ps (sum, reduction);

        const Lanes g = fastExp2 (_mm_mul_ps (_mm_sub_ps (makeup, reduction), all (octavesPerDecibel)));
        const Lanes x = _mm_set_ps (0.0f, 0.0f, x1[j], x0[j]);
        const Lanes out = _mm_add_ps (_mm_mul_ps (dry, x), _mm_mul_ps (_mm_mul_ps (wet, g), x));
        // Limited to +-1; a NaN (from a NaN input sample) comes out as silence.
        const Lanes number = _mm_and_ps (_mm_cmpord_ps (out, out), out);
        const Lanes limited = _mm_min_ps (_mm_max_ps (number, all (-1.0f)), one);
        x1[j] = _mm_cvtss_f32 (_mm_shuffle_ps (limited, limited, _MM_SHUFFLE (1, 1, 1, 1)));
        x0[j] = _mm_cvtss_f32 (limited); // last: with one channel, lane 0 is what stays
    }

    reductions[0] = _mm_cvtss_f32 (reduction);
    reductions[1] = _mm_cvtss_f32 (_mm_shuffle_ps (reduction, reduction, _MM_SHUFFLE (1, 1, 1, 1)));
    sums[0] = _mm_cvtss_f32 (sum);
    sums[1] = _mm_cvtss_f32 (_mm_shuffle_ps (sum, sum, _MM_SHUFFLE (1, 1, 1, 1)));
}

#else

template <typename To, typename From> To bitsAs (From v) noexcept
{
    To out;
    std::memcpy (&out, &v, sizeof (out));
    return out;
}

inline float fastLog2 (float x) noexcept
{
    const std::int32_t bits = bitsAs<std::int32_t> (x) - sqrtHalfBits;
    const float f = bitsAs<float> ((std::int32_t) ((bits & 0x007fffff) + sqrtHalfBits));
    const float t = (f - 1.0f) / (f + 1.0f);
    const float t2 = t * t;
    float series = log2Series[4];
    for (int i = 3; i >= 0; --i)
        series = log2Series[i] + t2 * series;
    return (float) (bits >> 23) + t * series;
}

inline float fastExp2 (float y) noexcept
{
    y = y < -126.0f ? -126.0f : (y > 127.0f ? 127.0f : y);
    const float shifted = y + roundingShift;
    const float whole = shifted - roundingShift;
    const std::int32_t n = bitsAs<std::int32_t> (shifted) - roundingShiftBits;
    const float z = (y - whole) * ln2;
    float e = expSeries[0];
    for (int i = 1; i < 8; ++i)
        e = expSeries[i] + z * e;
    return e * bitsAs<float> ((std::int32_t) ((n + 127) << 23));
}

void runDetector (const Settings& s, const float* d0, const float* d1, float* x0, float* x1, int length, float* reductions,
                  float* sums) noexcept
{
    const float* detectors[2] = {d0, d1};
    float* samples[2] = {x0, x1};
    const int channels = x0 == x1 ? 1 : 2;
    for (int ch = 0; ch < channels; ++ch)
    {
        float reduction = reductions[ch], sum = sums[ch];
        for (int j = 0; j < length; ++j)
        {
            const float magnitude = std::abs (detectors[ch][j]);
            float level = -100.0f;
            if (magnitude > 0.0f && magnitude < std::numeric_limits<float>::infinity())
                level = juce::jmax (-100.0f, decibelsPerOctave * fastLog2 (magnitude));

            const float overshoot = level - s.threshold;
            const float into = overshoot - s.knee / 2.0f;
            float y = level;
            if (2.0f * std::abs (overshoot) <= s.knee)
                y = level + (1.0f / s.ratio - 1.0f) * (into * into) / (2.0f * s.knee);
            else if (2.0f * overshoot > s.knee)
                y = s.threshold + overshoot / s.ratio;
            const float target = level - y;

            const float c = target > reduction ? s.attack : s.release;
            reduction = std::sqrt ((1.0f - c) * (target * target) + c * (reduction * reduction));
            sum -= reduction;

            const float g = fastExp2 ((s.makeup - reduction) * octavesPerDecibel);
            float& x = samples[ch][j];
            const float out = (1.0f - s.mix) * x + s.mix * g * x;
            x = out == out ? juce::jlimit (-1.0f, 1.0f, out) : 0.0f; // a NaN comes out as silence
        }
        reductions[ch] = reduction;
        sums[ch] = sum;
    }
}
#endif
} // namespace

namespace
{
juce::String decibels (float v, float, float) { return ValueText::withUnit (v, 1, "db"); }
juce::String ratioText (float v, float, float) { return ValueText::withUnit (v, 1, ":1"); }
juce::String milliseconds (float v, float, float) { return ValueText::withUnit (v, 1, "ms"); }
} // namespace

PressureNode::PressureNode (PlexionAudioProcessor* p, juce::ValueTree s)
    : NodeBase (kindName, p, std::move (s), &createDefaultState)
{
    for (auto& m : meanGainReduction)
        m.store (0.0f);
}

const ParameterTable<PressureNode::numParameters> PressureNode::parameterTable = declareParameters<numParameters> (
    declare (threshold, "threshold", -60.0, 0.0, -12.0).shows (decibels),
    declare (ratio, "ratio", 1.0, 64.0, 4.0).skew (0.5, 0.5).shows (ratioText),
    declare (attack, "attack", 1.0, 120.0, 5.0).skew ((double) 0.9f, (double) 0.1f).shows (milliseconds),
    declare (releaseTime, "release", 5.0, 1100.0, 30.0).skew ((double) 0.9f, (double) 0.1f).shows (milliseconds),
    declare (makeup, "makeup", -30.0, 30.0, 0.0).shows (decibels),
    declare (mix, "mix", 0.0, 1.0, 1.0).shows (ValueText::percent, ValueText::fromPercent),
    declare (sidechain, "sidechain", 0.0, 1.0, 0.0), declare (useLpf, "use_lpf", 0.0, 1.0, 0.0),
    declare (bypass, "bypass", 0.0, 1.0, 0.0));

const JackTable<0> PressureNode::jackTable {};

juce::ValueTree PressureNode::createDefaultState()
{
    return buildDefaultState (kindName, parameterTable, jackTable, true, false);
}

float PressureNode::timeCoefficient (float milliseconds, float rate) { return std::exp (-1.0f / (rate * 0.001f * milliseconds)); }

void PressureNode::parameterValueChanged (int hostIndex, float normalisedValue)
{
    // The time coefficients follow at the start of the next block; only the
    // meters, which the panel reads, are cleared at once.
    if (applyParameterChange (hostIndex, normalisedValue) == bypass)
        for (auto& m : meanGainReduction)
            m.store (0.0f, std::memory_order_relaxed);
}

void PressureNode::applyParameterChanges()
{
    const auto changes = takeParameterChanges();
    if (hasChanged (changes, attack))
        attackCoefficient.store (timeCoefficient (getParameterValue (attack), sampleRate));
    if (hasChanged (changes, releaseTime))
        releaseCoefficient.store (timeCoefficient (getParameterValue (releaseTime), sampleRate));
}

void PressureNode::prepare (double newSampleRate, int newBlockSize, int newNumChannels)
{
    NodeBase::prepare (newSampleRate, newBlockSize, newNumChannels);

    gainReduction = {};
    for (auto& m : meanGainReduction)
        m.store (0.0f, std::memory_order_relaxed);
    attackCoefficient.store (timeCoefficient (getParameterValue (attack), sampleRate));
    releaseCoefficient.store (timeCoefficient (getParameterValue (releaseTime), sampleRate));

    // Two sections of a fourth-order Butterworth low-pass.
    const int size = juce::jmax (1, newBlockSize);
    filterChannels = juce::jmax (0, newNumChannels);
    for (int k = 0; k < 2; ++k)
    {
        const auto sectionQ = (float) (1.0 / (2.0 * std::cos ((2 * k + 1) * juce::MathConstants<double>::pi / 8.0)));
        // The coefficients depend on the rate alone.
        if (!keepsMemory())
            *detectorFilters[(size_t) k].state =
                *juce::dsp::IIR::Coefficients<float>::makeLowPass (newSampleRate, detectorCutoff, sectionQ);
        detectorFilters[(size_t) k].prepare ({newSampleRate, (juce::uint32) size, (juce::uint32) filterChannels});
    }

    // The detector copy is sized here for every channel the unit may meet and
    // is never reallocated while processing.
    const int detectorChannels = juce::jmax (2, newNumChannels);
    if (detector.getNumChannels() != detectorChannels || detector.getNumSamples() != size)
        detector.setSize (detectorChannels, size, false, false, true);
    detector.clear();
}

void PressureNode::render (juce::AudioBuffer<float>& main, juce::AudioBuffer<float>& sideChain, juce::MidiBuffer&)
{
    applyParameterChanges();
    if (getParameterValue (bypass) > 0.5f)
        return;

    // Unprepared, the unit has no detector storage and leaves the audio alone.
    const int capacity = detector.getNumSamples();
    if (capacity == 0)
        return;

    const int n = main.getNumSamples();
    const int channels = juce::jmin (main.getNumChannels(), 2);

    const bool useSideChain =
        getParameterValue (sidechain) != 0.0f && hasSideChain (main, sideChain) && sideChain.getNumSamples() >= n;
    const auto& source = useSideChain ? sideChain : main;
    if (source.getNumChannels() == 0)
        return;

    // A block longer than the detector (never handed over by the processor)
    // is measured in detector-sized pieces.
    std::array<float, 2> accumulated {};
    for (int start = 0; start < n; start += capacity)
        processChunk (main, source, start, juce::jmin (capacity, n - start), accumulated);

    // An empty block has nothing to average and leaves the meter as it was.
    if (n > 0)
        for (int ch = 0; ch < channels; ++ch)
            meanGainReduction[(size_t) ch].store (accumulated[(size_t) ch] / (float) n, std::memory_order_relaxed);
}

void PressureNode::processChunk (juce::AudioBuffer<float>& main, const juce::AudioBuffer<float>& source, int start, int length,
                                 std::array<float, 2>& accumulated)
{
    const int channels = juce::jmin (main.getNumChannels(), 2, detector.getNumChannels());
    if (channels <= 0 || length <= 0)
        return;

    // The detector copy: channel ch of the source, or its last channel when
    // the source has fewer channels than the main buffer.
    for (int ch = 0; ch < channels; ++ch)
        detector.copyFrom (ch, 0, source, juce::jmin (ch, source.getNumChannels() - 1), start, length);

    if (getParameterValue (useLpf) != 0.0f)
    {
        const int filtered = juce::jmin (channels, filterChannels);
        if (filtered > 0)
        {
            juce::dsp::AudioBlock<float> block (detector.getArrayOfWritePointers(), (size_t) filtered, (size_t) length);
            juce::dsp::ProcessContextReplacing<float> context (block);
            detectorFilters[0].process (context);
            detectorFilters[1].process (context);

            // A non-finite input sample leaves the filters' states non-finite
            // and shows in the last filtered sample: start them afresh.
            for (int ch = 0; ch < filtered; ++ch)
                if (!std::isfinite (detector.getSample (ch, length - 1)))
                {
                    detectorFilters[0].reset();
                    detectorFilters[1].reset();
                    break;
                }
        }
        for (int ch = 0; ch < channels; ++ch)
            juce::FloatVectorOperations::multiply (detector.getWritePointer (ch), detectorBoost, length);
    }

    const Settings settings {getParameterValue (threshold),
                             getParameterValue (ratio),
                             kneeWidth,
                             attackCoefficient.load (std::memory_order_relaxed),
                             releaseCoefficient.load (std::memory_order_relaxed),
                             getParameterValue (mix),
                             getParameterValue (makeup)};

    // Both channels in one pass (a single channel runs as both).
    float reductions[2] = {gainReduction[0], gainReduction[1]};
    float sums[2] = {accumulated[0], accumulated[1]};
    const int last = channels - 1;
    runDetector (settings, detector.getReadPointer (0), detector.getReadPointer (last), main.getWritePointer (0, start),
                 main.getWritePointer (last, start), length, reductions, sums);
    for (int ch = 0; ch < channels; ++ch)
    {
        gainReduction[(size_t) ch] = reductions[ch];
        accumulated[(size_t) ch] = sums[ch];
    }

    // A non-finite level (an infinite or NaN input sample) would hold the
    // smoothed reduction for good: it starts again from none.
    for (int ch = 0; ch < channels; ++ch)
    {
        auto& reduction = gainReduction[(size_t) ch];
        if (!std::isfinite (reduction))
            reduction = 0.0f;
        if (!std::isfinite (accumulated[(size_t) ch]))
            accumulated[(size_t) ch] = 0.0f;
    }
}
