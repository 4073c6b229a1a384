#include "units/audio/ChargerNode.h"

#include "dsp/Finite.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
constexpr float modulationDepth = 0.5f;

#if defined(__SSE2__)
// e^x - 1 for two doubles. x = k ln 2 + r with |r| <= ln 2 / 2; e^r - 1 by
// its Taylor series to r^11 (the rest is below 1e-14 of the result, also
// near 0); then
// e^x - 1 = 2^k (e^r - 1) + (2^k - 1). x is held in [-40, 700]: below, the
// result is -1 in double precision; above, the result is only ever divided
// into, where its size no longer shows.
inline __m128d expm1Pair (__m128d x) noexcept
{
    x = _mm_min_pd (_mm_max_pd (x, _mm_set1_pd (-40.0)), _mm_set1_pd (700.0));
    const __m128d shift = _mm_set1_pd (6755399441055744.0); // 1.5 * 2^52: adding it rounds to a whole number
    const __m128d t = _mm_add_pd (_mm_mul_pd (x, _mm_set1_pd (1.4426950408889634)), shift);
    const __m128d k = _mm_sub_pd (t, shift);
    // ln 2 in two parts, the first exact when multiplied by k.
    __m128d r = _mm_sub_pd (x, _mm_mul_pd (k, _mm_set1_pd (6.93147180369123816490e-01)));
    r = _mm_sub_pd (r, _mm_mul_pd (k, _mm_set1_pd (1.90821492927058770002e-10)));

    static constexpr double inverseFactorials[] = {1.0 / 39916800.0, 1.0 / 3628800.0, 1.0 / 362880.0, 1.0 / 40320.0, 1.0 / 5040.0,
                                                   1.0 / 720.0,      1.0 / 120.0,     1.0 / 24.0,     1.0 / 6.0,     1.0 / 2.0};
    __m128d p = _mm_set1_pd (inverseFactorials[0]);
    for (size_t i = 1; i < std::size (inverseFactorials); ++i)
        p = _mm_add_pd (_mm_mul_pd (p, r), _mm_set1_pd (inverseFactorials[i]));
    const __m128d em1 = _mm_add_pd (r, _mm_mul_pd (_mm_mul_pd (r, r), p));

    // 2^k from the whole number left in t's low bits.
    const __m128i kBits = _mm_sub_epi64 (_mm_castpd_si128 (t), _mm_castpd_si128 (shift));
    const __m128d twoK = _mm_castsi128_pd (_mm_slli_epi64 (_mm_add_epi64 (kBits, _mm_set1_epi64x (1023)), 52));
    return _mm_add_pd (_mm_mul_pd (twoK, em1), _mm_sub_pd (twoK, _mm_set1_pd (1.0)));
}

// g(u) = u / (1 - e^(-L u)) for two values, with its limit 1 / L at u = 0.
inline __m128d saturationCurvePair (__m128d u, __m128d steepness, __m128d inverseSteepness) noexcept
{
    const __m128d zero = _mm_setzero_pd();
    const __m128d e = _mm_sub_pd (zero, expm1Pair (_mm_mul_pd (_mm_sub_pd (zero, steepness), u)));
    const __m128d atZero = _mm_cmpeq_pd (u, zero);
    return _mm_or_pd (_mm_and_pd (atZero, inverseSteepness), _mm_andnot_pd (atZero, _mm_div_pd (u, e)));
}

double saturationCurve (double u, double steepness)
{
    const __m128d l = _mm_set1_pd (steepness);
    return _mm_cvtsd_f64 (saturationCurvePair (_mm_set1_pd (u), l, _mm_div_pd (_mm_set1_pd (1.0), l)));
}
#else
// g(u) = u / (1 - e^(-L u)), with its limit 1 / L at u = 0.
double saturationCurve (double u, double steepness) { return u == 0.0 ? 1.0 / steepness : u / -std::expm1 (-steepness * u); }
#endif

float maxMagnitude (const float* data, int n)
{
    const auto range = juce::FloatVectorOperations::findMinAndMax (data, n);
    return juce::jmax (0.0f, -range.getStart(), range.getEnd());
}

#if defined(__SSE2__)
// r^-s for four ratios r in [0, 1] (0 gives 0) and one exponent s >= 0, as
// 2^(-s log2 r). log2 r = e + ln(m) / ln 2 with r = m 2^e, m in [0.707, 1.414),
// ln m = 2 atanh(t), t = (m - 1) / (m + 1), by its series to t^9; 2^y = 2^k 2^f
// with f in [-0.5, 0.5] by the series of e^(f ln 2) to the 7th power. Both
// series stop below 1e-8 of their result.
inline __m128 inversePowerQuad (__m128 r, float s) noexcept
{
    const __m128i bits = _mm_castps_si128 (r);
    // Exponent and mantissa, the mantissa folded into [sqrt(1/2), sqrt(2)).
    __m128i exponent = _mm_sub_epi32 (_mm_srli_epi32 (bits, 23), _mm_set1_epi32 (127));
    __m128 m = _mm_castsi128_ps (_mm_or_si128 (_mm_and_si128 (bits, _mm_set1_epi32 (0x007fffff)), _mm_set1_epi32 (0x3f800000)));
    const __m128 high = _mm_cmpge_ps (m, _mm_set1_ps (1.41421356f));
    m = _mm_or_ps (_mm_and_ps (high, _mm_mul_ps (m, _mm_set1_ps (0.5f))), _mm_andnot_ps (high, m));
    exponent = _mm_add_epi32 (exponent, _mm_and_si128 (_mm_castps_si128 (high), _mm_set1_epi32 (1)));

    const __m128 one = _mm_set1_ps (1.0f);
    const __m128 t = _mm_div_ps (_mm_sub_ps (m, one), _mm_add_ps (m, one));
    const __m128 t2 = _mm_mul_ps (t, t);
    __m128 series = _mm_set1_ps (1.0f / 9.0f);
    for (const float c : {1.0f / 7.0f, 1.0f / 5.0f, 1.0f / 3.0f, 1.0f})
        series = _mm_add_ps (_mm_mul_ps (series, t2), _mm_set1_ps (c));
    const __m128 log2r =
        _mm_add_ps (_mm_cvtepi32_ps (exponent), _mm_mul_ps (_mm_mul_ps (t, series), _mm_set1_ps (2.0f * 1.44269504f)));

    const __m128 y = _mm_mul_ps (_mm_set1_ps (-s), log2r);
    const __m128i k = _mm_cvtps_epi32 (y); // rounded to the nearest whole number
    const __m128 f = _mm_mul_ps (_mm_sub_ps (y, _mm_cvtepi32_ps (k)), _mm_set1_ps (0.693147181f));
    __m128 e = _mm_set1_ps (1.0f / 5040.0f);
    for (const float c : {1.0f / 720.0f, 1.0f / 120.0f, 1.0f / 24.0f, 1.0f / 6.0f, 0.5f, 1.0f, 1.0f})
        e = _mm_add_ps (_mm_mul_ps (e, f), _mm_set1_ps (c));
    const __m128 twoK = _mm_castsi128_ps (_mm_slli_epi32 (_mm_add_epi32 (k, _mm_set1_epi32 (127)), 23));
    const __m128 result = _mm_mul_ps (e, twoK);
    return _mm_andnot_ps (_mm_cmpeq_ps (r, _mm_setzero_ps()), result);
}
#endif
} // namespace

ChargerNode::ChargerNode (PlexionAudioProcessor* p, juce::ValueTree s) : NodeBase ("Charger")
{
    adoptState (p, s, &createDefaultState);
}

juce::ValueTree ChargerNode::createDefaultState()
{
    return buildDefaultState ("Charger",
                              {
                                  {"drive", 1.0, 64.0, 3.0, 0.9, 0.1},
                                  {"warmth", 0.01, 5.0, 4.0, 0.0, 1.0},
                                  {"sag", 0.0, 0.6, 0.1, 0.0, 1.0},
                                  {"gain", 0.2, 1.2, 1.0, 0.0, 1.0},
                                  {"mix", 0.0, 1.0, 1.0, 0.0, 1.0},
                                  {"bypass", 0.0, 1.0, 0.0, 0.0, 1.0},
                              },
                              {{"drive", true}, {"warmth", true}, {"sag", true}});
}

void ChargerNode::parameterValueChanged (int hostIndex, float normalisedValue)
{
    // Processing reads the value map every block; nothing else to update.
    applyParameterChange (hostIndex, normalisedValue);
}

void ChargerNode::prepare (double newSampleRate, int newBlockSize, int newNumChannels)
{
    NodeBase::prepare (newSampleRate, newBlockSize, newNumChannels);

    const int size = juce::jmax (1, newBlockSize);
    for (auto* buffer : {&wetBuffer, &envelopeBuffer})
        if (buffer->getNumChannels() != 2 || buffer->getNumSamples() != oversamplingFactor * size)
            buffer->setSize (2, oversamplingFactor * size);

    oversampler =
        std::make_unique<juce::dsp::Oversampling<float>> (2, 3, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true);
    oversampler->initProcessing ((size_t) size);

    logDriveMin = std::log10 (minDrive);
    logDriveMax = std::log10 (maxDrive);

    for (auto& s : smoother)
    {
        s.b0 = 0.01;
        s.a1 = -0.99;
    }
    for (auto& d : dcBlocker)
    {
        d.b0 = 1.0;
        d.b1 = -2.0;
        d.b2 = 1.0;
        d.a1 = -1.998;
        d.a2 = 0.998;
    }
    resetState();
}

void ChargerNode::resetState()
{
    if (oversampler != nullptr)
        oversampler->reset();
    for (auto& s : smoother)
        s.z = 0.0;
    for (auto& d : dcBlocker)
        d.x1 = d.x2 = d.y1 = d.y2 = 0.0;
    for (auto& e : sagDetector)
        e = {};
}

double ChargerNode::shape (double v, double w, double steepness)
{
    return saturationCurve (v + w, steepness) - saturationCurve (w, steepness);
}

float ChargerNode::loudnessDivisor (float driveValue) const
{
    return 0.85f + (4.0f - 0.85f) * (std::log10 (driveValue) - logDriveMin) / (logDriveMax - logDriveMin);
}

void ChargerNode::process (juce::AudioBuffer<float>& main, juce::AudioBuffer<float>&, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    if (getParameterValue (bypass) > 0.5f || oversampler == nullptr)
        return;

    const float mixValue = getParameterValue (mix);
    const int channels = juce::jmin (main.getNumChannels(), 2);
    const int n = main.getNumSamples();
    if (channels == 0 || n == 0)
        return;

    // The processor never hands over more than the prepared block size; a
    // longer block would be taken in prepared-size pieces.
    const int capacity = wetBuffer.getNumSamples() / oversamplingFactor;
    juce::dsp::AudioBlock<float> whole (main.getArrayOfWritePointers(), (size_t) channels, (size_t) n);

    for (int start = 0; start < n; start += capacity)
    {
        auto block = whole.getSubBlock ((size_t) start, (size_t) juce::jmin (capacity, n - start));
        auto up = oversampler->processSamplesUp (block).getSubsetChannelBlock (0, (size_t) channels);

        processOversampled (up, start, mixValue);

        oversampler->processSamplesDown (block);

        // A non-finite input sample would stay in the filters for good: the
        // block is silenced and the unit starts afresh with the next one.
        if (!isFinite (block))
        {
            resetState();
            block.clear();
        }
    }
}

void ChargerNode::processOversampled (juce::dsp::AudioBlock<float>& up, int hostOffset, float mixValue)
{
    const float mapDrive = getParameterValue (drive);
    const float mapWarmth = getParameterValue (warmth);
    const float mapSag = getParameterValue (sag);
    const float gainValue = getParameterValue (gain);

    const NodeIO* drivePeer = getInputJack (driveJack);
    const NodeIO* warmthPeer = getInputJack (warmthJack);
    const NodeIO* sagPeer = getInputJack (sagJack);

    const int channels = (int) up.getNumChannels();
    const int numSamples = (int) up.getNumSamples();

    // Smoothing and steepness follow the set drive, never the modulated one.
    const float a = 0.75f + (0.89f - 0.75f) * (mapDrive - 1.0f) / (64.0f - 1.0f);
    const float steepness = 1.1f + (16.0f - 1.1f) * (mapDrive - 1.0f) / (64.0f - 1.0f);

    float driveValue = mapDrive;
    float warmthValue = mapWarmth;
    // g(w) changes only with warmth, so it is recomputed only then.
    double gOfWarmth = saturationCurve (warmthValue, steepness);

    // Both channels run through the same loop: their filter recursions then
    // overlap. The states live in locals for the whole block.
    const float* dryIn[2] {};
    float* wetOut[2] {};
    OnePole sm[2];
    Biquad dc[2];
    for (int ch = 0; ch < channels; ++ch)
    {
        smoother[(size_t) ch].b0 = 1.0 - (double) a;
        smoother[(size_t) ch].a1 = -(double) a;
        sm[ch] = smoother[(size_t) ch];
        dc[ch] = dcBlocker[(size_t) ch];
        dryIn[ch] = up.getChannelPointer ((size_t) ch); // untouched until the mix
        wetOut[ch] = wetBuffer.getWritePointer (ch);
    }

#if defined(__SSE2__)
    // Both channels as the two lanes of one register; a mono block runs its
    // channel in both and keeps the first.
    {
        const __m128d steep = _mm_set1_pd (steepness);
        const __m128d signBit = _mm_set1_pd (-0.0), gain2 = _mm_set1_pd ((double) gainValue);
        const __m128d sb0 = _mm_set1_pd (sm[0].b0), sa1 = _mm_set1_pd (sm[0].a1);
        const __m128d db0 = _mm_set1_pd (dc[0].b0), db1 = _mm_set1_pd (dc[0].b1), db2 = _mm_set1_pd (dc[0].b2);
        const __m128d da1 = _mm_set1_pd (dc[0].a1), da2 = _mm_set1_pd (dc[0].a2);
        const int second = channels - 1;
        __m128d z = _mm_set_pd (sm[second].z, sm[0].z);
        __m128d x1 = _mm_set_pd (dc[second].x1, dc[0].x1), x2 = _mm_set_pd (dc[second].x2, dc[0].x2);
        __m128d y1 = _mm_set_pd (dc[second].y1, dc[0].y1), y2 = _mm_set_pd (dc[second].y2, dc[0].y2);
        const float* in0 = dryIn[0];
        const float* in1 = dryIn[second];
        float* out0 = wetOut[0];
        float* out1 = wetBuffer.getWritePointer (1);

        for (int start = 0; start < numSamples; start += modulationInterval)
        {
            const int hostSample = hostOffset + start / oversamplingFactor;
            if (drivePeer != nullptr)
                driveValue =
                    modulatedValue (mapDrive, readJackSample (hostSample, drivePeer), minDrive, maxDrive, modulationDepth);
            if (warmthPeer != nullptr)
            {
                warmthValue =
                    modulatedValue (mapWarmth, readJackSample (hostSample, warmthPeer), minWarmth, maxWarmth, modulationDepth);
                gOfWarmth = saturationCurve (warmthValue, steepness);
            }

            // With e(u) = 1 - e^(-L u), of the sign of u, s = g(u) - g(w) =
            // n / e(u) with n = u - g(w) e(u) = (u - w) + g(w) (e(w) - e(u)),
            // as w = g(w) e(w); so s / (|s| + 1) = sign(u) n / (|n| + |e(u)|),
            // one division. n is exactly 0 where u is w. At u = 0, where g is
            // its limit 1 / L, the clipped value is the same for every sample.
            const __m128d drive2 = _mm_set1_pd ((double) driveValue), w2 = _mm_set1_pd ((double) warmthValue);
            const __m128d gW2 = _mm_set1_pd (gOfWarmth);
            const __m128d zero = _mm_setzero_pd(), minusSteep = _mm_sub_pd (zero, steep);
            const __m128d eW = _mm_sub_pd (zero, expm1Pair (_mm_mul_pd (minusSteep, w2)));
            const double atZero = (1.0 / steepness - gOfWarmth) / (std::abs (1.0 / steepness - gOfWarmth) + 1.0);
            const __m128d clippedAtZero = _mm_set1_pd (atZero);
            const int end = juce::jmin (numSamples, start + modulationInterval);

            // The shaped segment first (no sample waits for another), then
            // the recursions over it.
            __m128d shaped[modulationInterval];
            for (int j = start; j < end; ++j)
            {
                const __m128d u = _mm_add_pd (_mm_mul_pd (drive2, _mm_set_pd ((double) in1[j], (double) in0[j])), w2);
                const __m128d e = _mm_sub_pd (zero, expm1Pair (_mm_mul_pd (minusSteep, u)));
                const __m128d n = _mm_add_pd (_mm_sub_pd (u, w2), _mm_mul_pd (gW2, _mm_sub_pd (eW, e)));
                const __m128d signOfU = _mm_and_pd (signBit, u);
                __m128d s =
                    _mm_div_pd (_mm_xor_pd (n, signOfU), _mm_add_pd (_mm_andnot_pd (signBit, n), _mm_andnot_pd (signBit, e)));
                const __m128d uIsZero = _mm_cmpeq_pd (u, zero);
                shaped[j - start] = _mm_or_pd (_mm_and_pd (uIsZero, clippedAtZero), _mm_andnot_pd (uIsZero, s));
            }
            for (int j = start; j < end; ++j)
            {
                z = _mm_sub_pd (_mm_mul_pd (sb0, shaped[j - start]), _mm_mul_pd (sa1, z));
                const __m128d y = _mm_sub_pd (
                    _mm_sub_pd (_mm_add_pd (_mm_add_pd (_mm_mul_pd (db0, z), _mm_mul_pd (db1, x1)), _mm_mul_pd (db2, x2)),
                                _mm_mul_pd (da1, y1)),
                    _mm_mul_pd (da2, y2));
                x2 = x1;
                x1 = z;
                y2 = y1;
                y1 = y;
                const __m128 out = _mm_cvtpd_ps (_mm_mul_pd (y, gain2));
                out0[j] = _mm_cvtss_f32 (out);
                out1[j] = _mm_cvtss_f32 (_mm_shuffle_ps (out, out, 1));
            }
        }

        double lanes[2];
        auto lane = [&lanes] (__m128d v, int index)
        {
            _mm_storeu_pd (lanes, v);
            return lanes[index];
        };
        for (int ch = 0; ch < channels; ++ch)
        {
            sm[ch].z = lane (z, ch);
            dc[ch].x1 = lane (x1, ch);
            dc[ch].x2 = lane (x2, ch);
            dc[ch].y1 = lane (y1, ch);
            dc[ch].y2 = lane (y2, ch);
        }
    }
#else
    auto run = [&] (auto channelCount)
    {
        constexpr int n = decltype (channelCount)::value;
        for (int start = 0; start < numSamples; start += modulationInterval)
        {
            const int hostSample = hostOffset + start / oversamplingFactor;
            if (drivePeer != nullptr)
                driveValue =
                    modulatedValue (mapDrive, readJackSample (hostSample, drivePeer), minDrive, maxDrive, modulationDepth);
            if (warmthPeer != nullptr)
            {
                warmthValue =
                    modulatedValue (mapWarmth, readJackSample (hostSample, warmthPeer), minWarmth, maxWarmth, modulationDepth);
                gOfWarmth = saturationCurve (warmthValue, steepness);
            }

            const int end = juce::jmin (numSamples, start + modulationInterval);
            const auto w = (double) warmthValue;
            for (int j = start; j < end; ++j)
            {
                for (int ch = 0; ch < n; ++ch)
                {
                    const double v = (double) driveValue * (double) dryIn[ch][j];
                    double s = saturationCurve (v + w, steepness) - gOfWarmth;
                    s = s / (std::abs (s) + 1.0);
                    s = sm[ch].process (s);
                    s = dc[ch].process (s);
                    wetOut[ch][j] = (float) (s * gainValue);
                }
            }
        }
    };
    if (channels == 2)
        run (std::integral_constant<int, 2>());
    else if (channels == 1)
        run (std::integral_constant<int, 1>());

#endif

    for (int ch = 0; ch < channels; ++ch)
    {
        smoother[(size_t) ch] = sm[ch];
        dcBlocker[(size_t) ch] = dc[ch];
    }

    if (mapSag > 0.0f)
    {
        const double p = 0.6 + (0.9 - 0.6) * (double) (driveValue - 1.0f) / (64.0 - 1.0);

#if defined(__SSE2__)
        // The envelopes of both channels as the two lanes of one register (a
        // mono block runs its channel in both and keeps the first).
        {
            const __m128d pole = _mm_set1_pd (p), rest = _mm_set1_pd (1.0 - p), signBit = _mm_set1_pd (-0.0);
            const int second = channels - 1;
            __m128d z1 = _mm_set_pd (sagDetector[(size_t) second].z1, sagDetector[0].z1);
            __m128d z2 = _mm_set_pd (sagDetector[(size_t) second].z2, sagDetector[0].z2);
            const float* in0 = wetBuffer.getReadPointer (0);
            const float* in1 = wetBuffer.getReadPointer (second);
            float* out0 = envelopeBuffer.getWritePointer (0);
            float* out1 = envelopeBuffer.getWritePointer (1);
            for (int j = 0; j < numSamples; ++j)
            {
                const __m128d x = _mm_andnot_pd (signBit, _mm_set_pd ((double) in1[j], (double) in0[j]));
                z1 = _mm_add_pd (_mm_mul_pd (rest, x), _mm_mul_pd (pole, z1));
                z2 = _mm_add_pd (_mm_mul_pd (rest, z1), _mm_mul_pd (pole, z2));
                const __m128 out = _mm_cvtpd_ps (z2);
                out0[j] = _mm_cvtss_f32 (out);
                out1[j] = _mm_cvtss_f32 (_mm_shuffle_ps (out, out, 1));
            }
            double lanes1[2], lanes2[2];
            _mm_storeu_pd (lanes1, z1);
            _mm_storeu_pd (lanes2, z2);
            for (int ch = 0; ch < channels; ++ch)
            {
                sagDetector[(size_t) ch].z1 = lanes1[ch];
                sagDetector[(size_t) ch].z2 = lanes2[ch];
            }
        }
#else
        // The envelopes of both channels in one loop, so that their
        // recursions overlap.
        EnvelopeDetector detectors[2] {sagDetector[0], sagDetector[1]};
        auto detect = [&] (auto channelCount)
        {
            constexpr int n = decltype (channelCount)::value;
            const float* wetIn[2] {wetBuffer.getReadPointer (0), wetBuffer.getReadPointer (1)};
            float* envelopeOut[2] {envelopeBuffer.getWritePointer (0), envelopeBuffer.getWritePointer (1)};
            for (int j = 0; j < numSamples; ++j)
                for (int ch = 0; ch < n; ++ch)
                    envelopeOut[ch][j] = (float) detectors[ch].process (std::abs ((double) wetIn[ch][j]), p);
        };
        if (channels == 2)
            detect (std::integral_constant<int, 2>());
        else
            detect (std::integral_constant<int, 1>());
        for (int ch = 0; ch < channels; ++ch)
            sagDetector[(size_t) ch] = detectors[ch];

#endif

        for (int ch = 0; ch < channels; ++ch)
        {
            float* wet = wetBuffer.getWritePointer (ch);
            const float* envelope = envelopeBuffer.getReadPointer (ch);

            // The envelope is never negative: its peak is also its largest
            // magnitude.
            float peak = juce::jmax (0.0f, juce::FloatVectorOperations::findMaximum (envelope, numSamples));
            if (peak == 0.0f)
                peak = 1.0f;

            float sagValue = mapSag;
            for (int start = 0; start < numSamples; start += modulationInterval)
            {
                if (sagPeer != nullptr)
                    sagValue = modulatedValue (mapSag, readJackSample (hostOffset + start / oversamplingFactor, sagPeer), 0.0f,
                                               maxSag, modulationDepth);
                const int end = juce::jmin (numSamples, start + modulationInterval);
#if defined(__SSE2__)
                // Four at a time: the oversampled block is a whole number of
                // eights.
                const __m128 peak4 = _mm_set1_ps (peak);
                for (int j = start; j < end; j += 4)
                {
                    const __m128 r = _mm_div_ps (_mm_loadu_ps (envelope + j), peak4);
                    _mm_storeu_ps (wet + j, _mm_mul_ps (_mm_loadu_ps (wet + j), inversePowerQuad (r, sagValue)));
                }
#else
                for (int j = start; j < end; ++j)
                {
                    const float r = envelope[j] / peak;
                    wet[j] = r == 0.0f ? 0.0f : wet[j] * std::pow (r, -sagValue);
                }
#endif
            }

            const float e = peak;
            float w = maxMagnitude (wet, numSamples);
            if (w == 0.0f)
                w = 1.0f;
            for (int j = 0; j < numSamples; ++j)
                wet[j] = wet[j] * e / w;
        }
    }

    // Loudness compensation, and the wet signal mixed into the dry one.
    const float divisor = loudnessDivisor (driveValue);
    for (int ch = 0; ch < channels; ++ch)
    {
        float* wet = wetBuffer.getWritePointer (ch);
        float* u = up.getChannelPointer ((size_t) ch);
        for (int j = 0; j < numSamples; ++j)
        {
            wet[j] /= divisor;
            u[j] = mixValue * wet[j] + (1.0f - mixValue) * u[j];
        }
    }
}
