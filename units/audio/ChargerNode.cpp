/*
 * A saturating stage, enabled once prepare has run, that oversamples each block and shapes it with
 * g(u) = u / (1 - e^(-L u)) taken relative to a warmth offset. The shaped signal is soft-clipped
 * by s / (|s| + 1), smoothed by a one-pole filter and a DC-blocking biquad, then optionally
 * "sagged" by a gain relative to its own envelope. It is then divided for loudness, mixed with the
 * dry signal and downsampled back into the host buffer. Drive, warmth and sag can follow input
 * jacks, read once per modulationInterval oversampled samples at the matching host sample. A
 * vector path runs two channels as the lanes of one double register and must match the scalar path
 * to the last bit. A non-finite result resets all filter state.
 */
#include "units/audio/ChargerNode.h"

#include "dsp/Finite.h"
#include "dsp/VectorMath.h"

namespace
{
// How far a jack value may move drive, warmth or sag within their ranges; shared by all three
// jacks.
constexpr float modulationDepth = 0.5f;

// e^x - 1, computed as the shaper's vector form computes it where there is
// one, so that g(w) and the shaped samples agree to the last bit.
double exponentialMinusOne (double x)
{
#if PLEXION_VECTOR_MATH
    return _mm_cvtsd_f64 (expm1Pair (_mm_set1_pd (x)));
#else
    return std::expm1 (x);
#endif
}

// g(u) = u / (1 - e^(-L u)), with its limit 1 / L at u = 0.
double saturationCurve (double u, double steepness)
{
    // At u = 0 the formula would be 0 / 0, so the limit is used instead: with steepness 1.1, g(0)
    // = 0.909.
    return u == 0.0 ? 1.0 / steepness : u / -exponentialMinusOne (-steepness * u);
}

float maxMagnitude (const float* data, int n)
{
    const auto range = juce::FloatVectorOperations::findMinAndMax (data, n);
    // The larger of -min and max, never below zero: a min of -0.8 and a max of 0.5 give 0.8.
    return juce::jmax (0.0f, -range.getStart(), range.getEnd());
}
} // namespace

ChargerNode::ChargerNode (PlexionAudioProcessor* p, juce::ValueTree s)
    : NodeBase (kindName, p, std::move (s), &createDefaultState)
{
}

// Drive, warmth and sag show where they stand in their ranges.
const ParameterTable<ChargerNode::numParameters> ChargerNode::parameterTable = declareParameters<numParameters> (
    declare (drive, "drive", 1.0, 64.0, 3.0).skew (0.9, 0.1).shows (ValueText::percentOfRange, ValueText::fromPercentOfRange),
    declare (warmth, "warmth", 0.01, 5.0, 4.0).shows (ValueText::percentOfRange, ValueText::fromPercentOfRange),
    declare (sag, "sag", 0.0, 0.6, 0.1).shows (ValueText::percentOfRange, ValueText::fromPercentOfRange),
    declare (gain, "gain", 0.2, 1.2, 1.0).shows (ValueText::percent, ValueText::fromPercent),
    declare (mix, "mix", 0.0, 1.0, 1.0).shows (ValueText::percent, ValueText::fromPercent),
    declare (bypass, "bypass", 0.0, 1.0, 0.0));

const JackTable<3> ChargerNode::jackTable {{{"drive", true}, {"warmth", true}, {"sag", true}}};

juce::ValueTree ChargerNode::createDefaultState() { return buildDefaultState (kindName, parameterTable, jackTable); }

void ChargerNode::prepare (double newSampleRate, int newBlockSize, int newNumChannels)
{
    NodeBase::prepare (newSampleRate, newBlockSize, newNumChannels);

    // At least one sample, so a zero block size still leaves buffers and an oversampler with a
    // usable size. Both buffers hold oversamplingFactor times that many samples in two channels,
    // reallocated only when the size differs.
    const int size = juce::jmax (1, newBlockSize);
    for (auto* buffer : {&wetBuffer, &envelopeBuffer})
        if (buffer->getNumChannels() != 2 || buffer->getNumSamples() != oversamplingFactor * size)
            buffer->setSize (2, oversamplingFactor * size, false, false, true);

    oversampler.prepare (3, size);
    prepared = true;

    logDriveMin = std::log10 (minDrive);
    logDriveMax = std::log10 (maxDrive);
    // NaN compares unequal to every drive, so the first rendered block always computes the
    // loudness divisor.
    divisorDrive = std::numeric_limits<float>::quiet_NaN();

    for (auto& s : smoother)
    {
        // These smoother coefficients only hold until shapeAndFilter sets them from the drive on
        // every block.
        s.b0 = 0.01;
        s.a1 = -0.99;
    }
    for (auto& d : dcBlocker)
    {
        // The denominator factors as (1 - z^-1)(1 - 0.998 z^-1), so one of the two zeros at DC
        // meets a pole there. The remaining response is a one-pole DC blocker with pole 0.998.
        d.b0 = 1.0;
        d.b1 = -2.0;
        d.b2 = 1.0;
        d.a1 = -1.998;
        d.a2 = 0.998;
    }
    // Coefficients are set before resetting, so prepare always leaves the filters zeroed.
    resetState();
}

void ChargerNode::resetState()
{
    oversampler.reset();
    for (auto& s : smoother)
        s.z = 0.0;
    for (auto& d : dcBlocker)
        d.x1 = d.x2 = d.y1 = d.y2 = 0.0;
    for (auto& e : sagDetector)
        e = {};
}

double ChargerNode::shape (double v, double w, double steepness)
{
    // Subtracting g(w) makes the shape zero at v = 0, so silence stays silent before the filters.
    return saturationCurve (v + w, steepness) - saturationCurve (w, steepness);
}

float ChargerNode::loudnessDivisor (float driveValue) const
{
    // Maps log10 of the drive linearly from 0.85 at minDrive to 4 at maxDrive; the geometric mean
    // of the two gives 2.425.
    return 0.85f + (4.0f - 0.85f) * (std::log10 (driveValue) - logDriveMin) / (logDriveMax - logDriveMin);
}

void ChargerNode::render (juce::AudioBuffer<float>& main, juce::AudioBuffer<float>&, juce::MidiBuffer&)
{
    // Bypassed or not yet prepared, the host buffer passes through untouched.
    if (getParameterValue (bypass) > 0.5f || !prepared)
        return;

    const float mixValue = getParameterValue (mix);
    // At most two channels are processed; any further channels are left as they are.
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
        auto up = oversampler.processSamplesUp (block).getSubsetChannelBlock (0, (size_t) channels);

        // start becomes the host offset, so jack reads line up with this piece's position in the
        // whole block.
        processOversampled (up, start, mixValue);

        // Downsampling writes the result back into the host buffer in place.
        oversampler.processSamplesDown (block);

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
    const float mapSag = getParameterValue (sag);

    // Smoothing and steepness follow the set drive, never the modulated one.
    Shaping shaping;
    shaping.drive = mapDrive;
    shaping.warmth = getParameterValue (warmth);
    shaping.gain = getParameterValue (gain);
    // Both map the set drive linearly over 1 to 64: a drive of 32.5 gives smoothing 0.82 and
    // steepness 8.55.
    shaping.smoothing = 0.75f + (0.89f - 0.75f) * (mapDrive - 1.0f) / (64.0f - 1.0f);
    shaping.steepness = 1.1f + (16.0f - 1.1f) * (mapDrive - 1.0f) / (64.0f - 1.0f);
    shaping.drivePeer = getInputJack (driveJack);
    shaping.warmthPeer = getInputJack (warmthJack);
    shaping.hostOffset = hostOffset;

    const int channels = (int) up.getNumChannels();
    const int numSamples = (int) up.getNumSamples();

    // The drive reached at the end (the last modulated value, else the set
    // one) sets the sag detector's pole and the loudness divisor.
    const float lastDrive = shapeAndFilter (up, shaping);

    if (mapSag > 0.0f)
    {
        // The detector pole runs from 0.6 at drive 1 to 0.9 at drive 64. With sag at 0 the
        // envelope is never computed.
        detectEnvelopes (0.6 + (0.9 - 0.6) * (double) (lastDrive - 1.0f) / (64.0 - 1.0), channels, numSamples);
        applySag (mapSag, getInputJack (sagJack), hostOffset, channels, numSamples);
    }

    // Loudness compensation, and the wet signal mixed into the dry one.
    if (lastDrive != divisorDrive)
    {
        divisorDrive = lastDrive;
        divisor = loudnessDivisor (lastDrive);
    }
    for (int ch = 0; ch < channels; ++ch)
    {
        float* wet = wetBuffer.getWritePointer (ch);
        float* u = up.getChannelPointer ((size_t) ch);
        for (int j = 0; j < numSamples; ++j)
        {
            wet[j] /= divisor;
            // Mix 1 keeps only the compensated wet signal, and mix 0 keeps the oversampled dry
            // signal.
            u[j] = mixValue * wet[j] + (1.0f - mixValue) * u[j];
        }
    }
}

float ChargerNode::shapeAndFilter (const juce::dsp::AudioBlock<float>& up, const Shaping& shaping)
{
    const int channels = (int) up.getNumChannels();
    const int numSamples = (int) up.getNumSamples();
    const double steepness = shaping.steepness;

    float driveValue = shaping.drive;
    float warmthValue = shaping.warmth;
    // terms is a reference into warmthTerms, so the updates readJacks makes are seen by every
    // later segment.
    const auto& terms = updateWarmthTerms (warmthValue, steepness);
    auto readJacks = [&] (int start)
    {
        // Oversampled positions map back to host samples through integer division, offset by the
        // piece's start in the host block.
        const int hostSample = shaping.hostOffset + start / oversamplingFactor;
        if (shaping.drivePeer != nullptr)
            driveValue = modulatedValue (shaping.drive, readJackSample (hostSample, shaping.drivePeer), minDrive, maxDrive,
                                         modulationDepth);
        if (shaping.warmthPeer != nullptr)
        {
            warmthValue = modulatedValue (shaping.warmth, readJackSample (hostSample, shaping.warmthPeer), minWarmth, maxWarmth,
                                          modulationDepth);
            updateWarmthTerms (warmthValue, steepness);
        }
    };

    for (auto& s : smoother)
    {
        // A one-pole lowpass with unity DC gain: z = (1 - a) s + a z, where a is the smoothing.
        s.b0 = 1.0 - (double) shaping.smoothing;
        s.a1 = -(double) shaping.smoothing;
    }

#if PLEXION_VECTOR_MATH
    // Both channels as the two lanes of one register; a mono block runs its
    // channel in both and keeps the first.
    const int second = channels - 1;
    const float* in0 = up.getChannelPointer (0);
    const float* in1 = up.getChannelPointer ((size_t) second);
    float* out0 = wetBuffer.getWritePointer (0);
    float* out1 = wetBuffer.getWritePointer (1);

    const auto& sm = smoother[0];
    const auto& dc = dcBlocker[0];
    const __m128d zero = _mm_setzero_pd(), signBit = _mm_set1_pd (-0.0), gain2 = _mm_set1_pd ((double) shaping.gain);
    const __m128d minusSteep = _mm_set1_pd (-steepness);
    const __m128d sb0 = _mm_set1_pd (sm.b0), sa1 = _mm_set1_pd (sm.a1);
    const __m128d db0 = _mm_set1_pd (dc.b0), db1 = _mm_set1_pd (dc.b1), db2 = _mm_set1_pd (dc.b2);
    const __m128d da1 = _mm_set1_pd (dc.a1), da2 = _mm_set1_pd (dc.a2);
    // Lane 0 is channel 0; lane 1 is channel 1, or channel 0 again when the block is mono.
    auto pair = [second] (double a, double b) { return _mm_set_pd (second == 0 ? a : b, a); };
    __m128d z = pair (smoother[0].z, smoother[1].z);
    __m128d x1 = pair (dcBlocker[0].x1, dcBlocker[1].x1), x2 = pair (dcBlocker[0].x2, dcBlocker[1].x2);
    __m128d y1 = pair (dcBlocker[0].y1, dcBlocker[1].y1), y2 = pair (dcBlocker[0].y2, dcBlocker[1].y2);

    for (int start = 0; start < numSamples; start += modulationInterval)
    {
        readJacks (start);
        const int end = juce::jmin (numSamples, start + modulationInterval);

        // With e(u) = 1 - e^(-L u), of the sign of u: s = g(u) - g(w) =
        // n / e(u) with n = u - g(w) e(u) = (u - w) + g(w) (e(w) - e(u)),
        // as w = g(w) e(w); so s / (|s| + 1) = sign(u) n / (|n| + |e(u)|),
        // one division, and n is exactly 0 where u is w. At u = 0, where g is
        // its limit 1 / L, the clipped value is the same for every sample.
        const __m128d drive2 = _mm_set1_pd ((double) driveValue), w2 = _mm_set1_pd ((double) warmthValue);
        const __m128d gW2 = _mm_set1_pd (terms.g);
        const __m128d eW = _mm_set1_pd (terms.eW);
        const __m128d clippedAtZero = _mm_set1_pd (terms.clippedAtZero);

        // The shaped segment first (no sample waits for another), then the
        // recursions over it.
        __m128d shaped[modulationInterval];
        for (int j = start; j < end; ++j)
        {
            // u = drive * x + w for both lanes at once.
            const __m128d u = _mm_add_pd (_mm_mul_pd (drive2, _mm_set_pd ((double) in1[j], (double) in0[j])), w2);
            // e = 1 - e^(-L u), computed as the negation of expm1.
            const __m128d e = _mm_sub_pd (zero, expm1Pair (_mm_mul_pd (minusSteep, u)));
            const __m128d n = _mm_add_pd (_mm_sub_pd (u, w2), _mm_mul_pd (gW2, _mm_sub_pd (eW, e)));
            // The XOR puts u's sign on n; the denominator is |n| + |e|, both made absolute by
            // clearing the sign bit.
            const __m128d s = _mm_div_pd (_mm_xor_pd (n, _mm_and_pd (signBit, u)),
                                          _mm_add_pd (_mm_andnot_pd (signBit, n), _mm_andnot_pd (signBit, e)));
            const __m128d uIsZero = _mm_cmpeq_pd (u, zero);
            // Where u is exactly zero, e and n are both zero, so the precomputed clipped value
            // replaces the 0 / 0 result.
            shaped[j - start] = _mm_or_pd (_mm_and_pd (uIsZero, clippedAtZero), _mm_andnot_pd (uIsZero, s));
        }
        for (int j = start; j < end; ++j)
        {
            z = _mm_sub_pd (_mm_mul_pd (sb0, shaped[j - start]), _mm_mul_pd (sa1, z));
            const __m128d y =
                _mm_sub_pd (_mm_sub_pd (_mm_add_pd (_mm_add_pd (_mm_mul_pd (db0, z), _mm_mul_pd (db1, x1)), _mm_mul_pd (db2, x2)),
                                        _mm_mul_pd (da1, y1)),
                            _mm_mul_pd (da2, y2));
            x2 = x1;
            x1 = z;
            y2 = y1;
            y1 = y;
            const __m128 out = _mm_cvtpd_ps (_mm_mul_pd (y, gain2));
            out0[j] = _mm_cvtss_f32 (out);
            // The shuffle moves lane 1's float to the bottom so it can be extracted.
            out1[j] = _mm_cvtss_f32 (_mm_shuffle_ps (out, out, 1));
        }
    }

    alignas (16) double lanes[5][2];
    for (auto [k, v] : {std::pair {0, z}, {1, x1}, {2, x2}, {3, y1}, {4, y2}})
        _mm_store_pd (lanes[k], v);
    // Only the processed channels are written back, so a mono block never overwrites channel 1's
    // filter state.
    for (int ch = 0; ch < channels; ++ch)
    {
        smoother[(size_t) ch].z = lanes[0][ch];
        auto& d = dcBlocker[(size_t) ch];
        d.x1 = lanes[1][ch];
        d.x2 = lanes[2][ch];
        d.y1 = lanes[3][ch];
        d.y2 = lanes[4][ch];
    }
#else
    for (int start = 0; start < numSamples; start += modulationInterval)
    {
        readJacks (start);
        const int end = juce::jmin (numSamples, start + modulationInterval);
        for (int ch = 0; ch < channels; ++ch)
        {
            const float* dry = up.getChannelPointer ((size_t) ch);
            float* wet = wetBuffer.getWritePointer (ch);
            auto& sm = smoother[(size_t) ch];
            auto& dc = dcBlocker[(size_t) ch];
            for (int j = start; j < end; ++j)
            {
                const double v = (double) driveValue * (double) dry[j];
                double s = saturationCurve (v + (double) warmthValue, steepness) - terms.g;
                // Soft clipping: s = 3 gives 0.75, and the result always stays inside (-1, 1).
                s = s / (std::abs (s) + 1.0);
                wet[j] = (float) (dc.process (sm.process (s)) * shaping.gain);
            }
        }
    }
#endif
    // The last modulated drive, or the set drive when no jack is patched.
    return driveValue;
}

const ChargerNode::WarmthTerms& ChargerNode::updateWarmthTerms (float warmthValue, double steepness) noexcept
{
    auto& t = warmthTerms;
    // Cached on warmth and steepness, so an unmodulated block computes these terms once.
    if (warmthValue != t.warmth || steepness != t.steepness)
    {
        t.warmth = warmthValue;
        t.steepness = steepness;
        t.g = saturationCurve (warmthValue, steepness);
        // eW = 1 - e^(-L w), the same e(w) the vector path uses in n.
        t.eW = 0.0 - exponentialMinusOne (-steepness * (double) warmthValue);
        // At u = 0 the curve's value is 1 / L, so the shaped value there is 1 / L - g(w), clipped
        // like any other.
        const double sAtZero = 1.0 / steepness - t.g;
        t.clippedAtZero = sAtZero / (std::abs (sAtZero) + 1.0);
    }
    return t;
}

// Two cascaded one-pole lowpasses on |wet|: z1 = (1 - p)|x| + p z1, then z2 = (1 - p) z1 + p z2.
void ChargerNode::detectEnvelopes (double pole, int channels, int numSamples)
{
#if PLEXION_VECTOR_MATH
    // Both channels as the two lanes of one register (a mono block runs its
    // channel in both and keeps the first).
    const __m128d p = _mm_set1_pd (pole), rest = _mm_set1_pd (1.0 - pole), signBit = _mm_set1_pd (-0.0);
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
        z1 = _mm_add_pd (_mm_mul_pd (rest, x), _mm_mul_pd (p, z1));
        z2 = _mm_add_pd (_mm_mul_pd (rest, z1), _mm_mul_pd (p, z2));
        const __m128 out = _mm_cvtpd_ps (z2);
        out0[j] = _mm_cvtss_f32 (out);
        out1[j] = _mm_cvtss_f32 (_mm_shuffle_ps (out, out, 1));
    }
    alignas (16) double lanes1[2], lanes2[2];
    _mm_store_pd (lanes1, z1);
    _mm_store_pd (lanes2, z2);
    for (int ch = 0; ch < channels; ++ch)
    {
        sagDetector[(size_t) ch].z1 = lanes1[ch];
        sagDetector[(size_t) ch].z2 = lanes2[ch];
    }
#else
    for (int ch = 0; ch < channels; ++ch)
    {
        const float* wet = wetBuffer.getReadPointer (ch);
        float* envelope = envelopeBuffer.getWritePointer (ch);
        for (int j = 0; j < numSamples; ++j)
            envelope[j] = (float) sagDetector[(size_t) ch].process (std::abs ((double) wet[j]), pole);
    }
#endif
}

void ChargerNode::applySag (float mapSag, const NodeIO* sagPeer, int hostOffset, int channels, int numSamples)
{
    for (int ch = 0; ch < channels; ++ch)
    {
        float* wet = wetBuffer.getWritePointer (ch);
        const float* envelope = envelopeBuffer.getReadPointer (ch);

        // The envelope is never negative: its peak is also its largest
        // magnitude.
        float peak = juce::jmax (0.0f, juce::FloatVectorOperations::findMaximum (envelope, numSamples));
        // A silent envelope would otherwise divide by zero.
        if (peak == 0.0f)
            peak = 1.0f;

        // Parts quieter than the block's peak envelope are raised.
        float sagValue = mapSag;
        // The sag amount can change once per modulation segment, read at the segment's host
        // sample.
        for (int start = 0; start < numSamples; start += modulationInterval)
        {
            if (sagPeer != nullptr)
                sagValue = modulatedValue (mapSag, readJackSample (hostOffset + start / oversamplingFactor, sagPeer), 0.0f,
                                           maxSag, modulationDepth);
            const int end = juce::jmin (numSamples, start + modulationInterval);
#if PLEXION_VECTOR_MATH
            // Four at a time: the oversampled block is a whole number of eights.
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
                // Each sample is scaled by r^(-sag): r = 0.25 with sag 0.5 doubles it. Zero r
                // gives zero instead of an infinite gain.
                wet[j] = r == 0.0f ? 0.0f : wet[j] * std::pow (r, -sagValue);
            }
#endif
        }

        // Back to the envelope's peak level.
        const float e = peak;
        float w = maxMagnitude (wet, numSamples);
        // An all-zero wet block stays zero rather than being divided by zero.
        if (w == 0.0f)
            w = 1.0f;
        for (int j = 0; j < numSamples; ++j)
            wet[j] = wet[j] * e / w;
    }
}
