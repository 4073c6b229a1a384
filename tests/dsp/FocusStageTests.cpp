/*
 * Tests FocusStage, whose one focus value sets a high-pass cutoff, a low-pass cutoff and a
 * resonance, followed by an atanApprox shaper, and also tests the OnePole helper. Cutoffs and
 * resonance are read back through the getters. The small-sine gain is compared with analytic
 * state-variable magnitudes times the shaper's slope. The low-pass is checked to stay below
 * Nyquist, and a mono buffer and an unprepared stage are checked to process without fault. The
 * last test requires the stage's samples to equal, bit for bit, a chain built from JUCE's TPT
 * filters and 2x oversampler with the same shaper.
 */
#include <gtest/gtest.h>

#include "UnitTestSupport.h"
#include "dsp/FocusStage.h"
#include "dsp/OnePole.h"

#include <cmath>

namespace
{
constexpr double pi = 3.141592653589793;

// Gain in dB of the stage for a small sine, after it settled.
double sineGainDb (FocusStage& stage, double sampleRate, double frequency, float amplitude = 0.01f, int blockSize = 256)
{
    // Half a second of sine, with energy summed only over the second half. At 48 kHz total is
    // 24000 and settle 12000, so blocks start counting at 47 * 256 = 12032.
    const int total = (int) (sampleRate * 0.5);
    const int settle = total / 2;
    juce::AudioBuffer<float> block (1, blockSize);
    double in = 0.0, out = 0.0;
    for (int start = 0; start < total; start += blockSize)
    {
        for (int i = 0; i < blockSize; ++i)
            block.setSample (0, i, amplitude * (float) std::sin (2.0 * pi * frequency * (start + i) / sampleRate));
        // The input is copied before process, which overwrites the block in place, so the energy
        // ratio compares the same samples before and after.
        const juce::AudioBuffer<float> input (block);
        stage.process (block);
        if (start >= settle)
            for (int i = 0; i < blockSize; ++i)
            {
                in += (double) input.getSample (0, i) * input.getSample (0, i);
                out += (double) block.getSample (0, i) * block.getSample (0, i);
            }
    }
    // This is a ratio of summed squares, i.e. power, hence 10 log10 rather than 20.
    return 10.0 * std::log10 (out / in);
}

// Magnitude of a bilinear state-variable low-pass or high-pass.
double svfMagnitude (bool highPass, double cutoff, double q, double frequency, double sampleRate)
{
    // w is the bilinear-prewarped ratio of frequency to cutoff. At frequency == cutoff, w = 1 and
    // den = 1/q, so both shapes give magnitude q.
    const double w = std::tan (pi * frequency / sampleRate) / std::tan (pi * cutoff / sampleRate);
    const double den = std::sqrt ((1.0 - w * w) * (1.0 - w * w) + (w / q) * (w / q));
    return (highPass ? w * w : 1.0) / den;
}

// The cases below expect focus 0 to give 20 Hz, 16000 Hz and 0.707, and focus 1 to give 80 Hz,
// 6000 Hz and 1.414.
FocusStage makeTessalyStage() { return FocusStage (20.0f, 80.0f, 6000.0f, 16000.0f, 0.707f, 1.414f); }
} // namespace

TEST (FocusStage, FocusSetsCutoffsAndResonance)
{
    struct Case
    {
        float focus, highPass, lowPass, resonance;
    };
    // Each value moves linearly with focus. At 0.2: 20 + 60 * 0.2 = 32, 16000 - 10000 * 0.2 =
    // 14000, 0.707 + 0.707 * 0.2 = 0.8484.
    const Case cases[] = {
        {0.0f, 20.0f, 16000.0f, 0.707f},
        {0.2f, 32.0f, 14000.0f, 0.8484f},
        {0.5f, 50.0f, 11000.0f, 1.0605f},
        {1.0f, 80.0f, 6000.0f, 1.414f},
    };
    for (const auto& c : cases)
    {
        auto stage = makeTessalyStage();
        // Here prepare comes before setFocus, while the gain test calls them in the other order,
        // so both orders must give the same settings.
        stage.prepare (48000.0, 64);
        stage.setFocus (c.focus);
        EXPECT_FLOAT_EQ (stage.getHighPassCutoff(), c.highPass);
        EXPECT_FLOAT_EQ (stage.getLowPassCutoff(), c.lowPass);
        EXPECT_FLOAT_EQ (stage.getResonance(), c.resonance);
    }
}

TEST (FocusStage, AtanApproxCurve)
{
    // The curve is exactly 0 at 0 and pi/4 at 1, and odd-symmetric bit for bit.
    EXPECT_EQ (FocusStage::atanApprox (0.0f), 0.0f);
    EXPECT_FLOAT_EQ (FocusStage::atanApprox (1.0f), 0.78539816f);
    for (const float x : {0.1f, 0.5f, 1.3f, 2.0f, 3.5f})
        EXPECT_EQ (FocusStage::atanApprox (-x), -FocusStage::atanApprox (x));

    // Not clamped: it peaks near 1.563 at about 0.9256, crosses 0 near 2.851.
    float peak = 0.0f, peakAt = 0.0f;
    // A linear scan in steps of 0.001 finds the largest value below 2.5 and where it occurs.
    for (float x = 0.0f; x < 2.5f; x += 0.001f)
        if (FocusStage::atanApprox (x) > peak)
            peak = FocusStage::atanApprox (x), peakAt = x;
    EXPECT_NEAR (peak, 0.9256f, 1.0e-4f);
    EXPECT_NEAR (peakAt, 1.563f, 0.01f);
    EXPECT_GT (FocusStage::atanApprox (2.84f), 0.0f);
    EXPECT_LT (FocusStage::atanApprox (2.86f), 0.0f);

    // Focus 1 drives by 2.8 and keeps only the curve: 0.5 becomes about 0.58.
    EXPECT_NEAR (FocusStage::atanApprox (1.4f) / 1.5707964f, 0.5813f, 1.0e-4f);
}

TEST (FocusStage, SineGainFollowsFiltersAndCurve)
{
    // Small-signal slope of the shaper: (1 - c) + (0.1 + 0.9 c)(1 + 1.8 c)(pi/4 + 0.2447) / (pi/2).
    const auto shaperSlope = [] (double c)
    { return (1.0 - c) + (0.1 + 0.9 * c) * (1.0 + 1.8 * c) * (pi / 4.0 + (double) 0.2447f) / (double) 1.5707964f; };

    struct Case
    {
        float focus;
        double sampleRate, frequency;
    };
    const Case cases[] = {
        {0.0f, 48000.0, 1000.0}, {0.0f, 48000.0, 16000.0}, {0.0f, 48000.0, 20.0},    {1.0f, 48000.0, 6000.0},
        {1.0f, 48000.0, 80.0},   {1.0f, 44100.0, 1000.0},  {0.5f, 96000.0, 11000.0}, {0.5f, 44100.0, 300.0},
    };
    for (const auto& c : cases)
    {
        auto stage = makeTessalyStage();
        stage.setFocus (c.focus);
        stage.prepare (c.sampleRate, 256);

        // The same linear maps as above. The amplitude of 0.01 keeps the shaper near its
        // small-signal slope, so the expected gain is the product of three factors. At focus 0 the
        // slope is 1 + 0.1 * 1.0301 / 1.5708 ≈ 1.0656, about 0.55 dB.
        const double hp = 20.0 + 60.0 * c.focus, lp = 6000.0 + 10000.0 * (1.0 - c.focus);
        const double q = (double) (0.707f + 0.707f * c.focus);
        const double expected =
            20.0 * std::log10 (svfMagnitude (true, hp, q, c.frequency, c.sampleRate) *
                               svfMagnitude (false, lp, q, c.frequency, c.sampleRate) * shaperSlope (c.focus));
        // The 0.1 dB tolerance covers settling left over and measuring over whole blocks.
        EXPECT_NEAR (sineGainDb (stage, c.sampleRate, c.frequency), expected, 0.1)
            << "focus " << c.focus << " at " << c.frequency << " Hz, " << c.sampleRate << " Hz";
    }
}

TEST (FocusStage, LowPassStaysBelowNyquistAtLowRates)
{
    // At 22050 Hz Nyquist is 11025, below the 16000 Hz that focus 0 asks for and the 13000 Hz of
    // focus 0.3, so the stage must lower the cutoff.
    for (const double rate : {22050.0, 32000.0})
    {
        auto stage = makeTessalyStage();
        stage.setFocus (0.0f);
        stage.prepare (rate, 128);
        EXPECT_LT (stage.getLowPassCutoff(), rate / 2.0);
        stage.setFocus (0.3f);
        EXPECT_LT (stage.getLowPassCutoff(), rate / 2.0);

        // Full-scale noise stays bounded and passes the band.
        juce::Random random (7);
        juce::AudioBuffer<float> block (2, 128);
        float peak = 0.0f;
        // About one second of blocks at each rate.
        for (int b = 0; b < (int) rate / 128; ++b)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 128; ++i)
                    block.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);
            stage.process (block);
            // With only a sample range given, getMagnitude takes the largest absolute sample over
            // both channels.
            peak = std::max (peak, block.getMagnitude (0, 128));
        }
        EXPECT_TRUE (std::isfinite (peak));
        // The input never exceeds 1, so a peak below 4 allows for resonance and shaping while
        // catching a blow-up.
        EXPECT_LT (peak, 4.0f);
        EXPECT_GT (peak, 0.1f);
    }
}

TEST (FocusStage, MonoBufferAndUnpreparedStage)
{
    auto unprepared = makeTessalyStage();
    juce::AudioBuffer<float> block (1, 16);
    block.clear();
    block.setSample (0, 3, 0.5f);
    // Without prepare, process leaves the buffer exactly as it was.
    unprepared.process (block); // nothing to run yet
    EXPECT_EQ (block.getSample (0, 3), 0.5f);

    auto stage = makeTessalyStage();
    stage.prepare (48000.0, 16);
    stage.process (block);
    EXPECT_NE (block.getSample (0, 3), 0.5f);
}

TEST (OnePole, CoefficientsAndStep)
{
    // Pole exp (-2 pi f / rate): for 8 kHz at 44.1 kHz exp (-1.139807) = 0.31988.
    // The step response reaches 1 - 1/e after the RC time constant 1 / (2 pi f)
    // seconds (0.877 samples of 44.1 kHz, 76.39 of 48 kHz for 100 Hz), then 1.
    struct Case
    {
        int rate;
        float frequency, pole;
        double riseSamples;
    };
    const Case cases[] = {{44100, 8000.0f, 0.31988f, 0.87734},
                          {48000, 8000.0f, 0.35092f, 0.95493},
                          {22050, 8000.0f, 0.10232f, 0.43867},
                          {48000, 100.0f, 0.98700f, 76.39437}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.frequency) + " Hz at " + juce::String (c.rate));
        OnePole f;
        f.setCutoff (c.rate, c.frequency);
        EXPECT_NEAR (f.b, c.pole, 1.0e-5f);

        const auto step = [&f] { return f.tick (1.0f); };
        // Rise time is matched to 0.1 % of the expected sample count. For 100 Hz at 48 kHz that is
        // 48000 / (2 pi 100) = 76.394.
        EXPECT_NEAR (stepRiseTime (step), c.riseSamples, 1.0e-3 * c.riseSamples);
        for (int n = 0; n < 2000; ++n)
            step();
        // After the remaining 2000 steps the state sits at the input of 1, i.e. unity gain at DC.
        EXPECT_NEAR (f.state, 1.0f, 1.0e-5f);
    }

    OnePole fresh;
    EXPECT_EQ (fresh.a, 0.5f);
    EXPECT_EQ (fresh.b, 0.5f);
    EXPECT_EQ (fresh.state, 0.0f);
}

// The stage as JUCE's own state-variable filters and oversampler compute it:
// the stage's one-pass filters must give the same samples.
TEST (FocusStage, SamplesMatchJuceFilters)
{
    struct Reference
    {
        // The reference runs high-pass, then low-pass, then 2x upsampling (factor exponent 1), the
        // shaper at the raised rate, and downsampling. The oversampler is built for two channels
        // and the maximum-quality half-band IIR.
        Reference (double rate, int blockSize)
        {
            highPass.setType (juce::dsp::StateVariableTPTFilterType::highpass);
            lowPass.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
            const juce::dsp::ProcessSpec spec {rate, (juce::uint32) blockSize, 2};
            highPass.prepare (spec);
            lowPass.prepare (spec);
            oversampler.initProcessing ((size_t) blockSize);
            rateAsFloat = (float) rate;
        }

        void setFocus (float c, const FocusStage& stage)
        {
            focus = c;
            // The cutoffs are taken from the stage's own getters, so the reference follows
            // whatever limit the stage applies below Nyquist. Only the resonance is rebuilt here
            // from focus.
            const float q = 0.707f + (1.414f - 0.707f) * c;
            highPass.setCutoffFrequency (stage.getHighPassCutoff());
            highPass.setResonance (q);
            lowPass.setCutoffFrequency (stage.getLowPassCutoff());
            lowPass.setResonance (q);
        }

        void process (juce::AudioBuffer<float>& buffer)
        {
            juce::dsp::AudioBlock<float> block (buffer);
            juce::dsp::ProcessContextReplacing<float> context (block);
            highPass.process (context);
            lowPass.process (context);
            auto up = oversampler.processSamplesUp (block);
            for (size_t ch = 0; ch < up.getNumChannels(); ++ch)
                for (size_t i = 0; i < up.getNumSamples(); ++i)
                {
                    float& d = up.getChannelPointer (ch)[i];
                    // The shaper blends a driven atan curve, scaled by 1/(pi/2) and weighted by
                    // 0.1 + 0.9c, with (1 - c) of the dry sample. At c = 0 it is x + 0.1 atan(x) /
                    // (pi/2).
                    d = FocusStage::atanApprox ((1.0f + 1.8f * focus) * d) / 1.5707964f * (0.1f + 0.9f * focus) +
                        (1.0f - focus) * d;
                }
            oversampler.processSamplesDown (block);
        }

        float focus = 0.2f, rateAsFloat = 0.0f;
        juce::dsp::StateVariableTPTFilter<float> highPass, lowPass;
        juce::dsp::Oversampling<float> oversampler {2, 1, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true};
    };

    for (const double rate : {22050.0, 48000.0, 192000.0})
        for (const int channels : {1, 2})
        {
            constexpr int blockSize = 128;
            auto stage = makeTessalyStage();
            stage.prepare (rate, blockSize);
            Reference reference (rate, blockSize);
            juce::Random random (6);
            juce::AudioBuffer<float> a (channels, blockSize), b (channels, blockSize);
            for (int k = 0; k < 60; ++k)
            {
                // Focus steps to 0, 0.5 and 1 at blocks 0, 20 and 40, so the filters must match
                // across changes of settings mid-stream.
                if (k % 20 == 0)
                {
                    const float c = (float) k / 40.0f;
                    stage.setFocus (c);
                    reference.setFocus (c, stage);
                }
                for (int ch = 0; ch < channels; ++ch)
                    for (int i = 0; i < blockSize; ++i)
                        a.setSample (ch, i, (random.nextFloat() - 0.5f) * (k % 7 == 0 ? 1.0e-6f : 1.0f));
                b.makeCopyOf (a);
                stage.process (a);
                reference.process (b);
                for (int ch = 0; ch < channels; ++ch)
                    for (int i = 0; i < blockSize; ++i)
                        ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i)) << rate << " block " << k << " at " << i;
            }
        }
}
