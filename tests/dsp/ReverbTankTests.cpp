#include <gtest/gtest.h>

#include "UnitTestSupport.h"
#include "dsp/ReverbTank.h"

#include <cmath>

namespace
{
std::vector<float> impulseResponse (ReverbTank& tank, int length)
{
    std::vector<float> out ((size_t) length);
    for (int n = 0; n < length; ++n)
        out[(size_t) n] = tank.processSample (n == 0 ? 1.0f : 0.0f);
    return out;
}

// The damping low-pass of a comb, measured: with the feedback at 1 and a
// step at the input, the step comes round after the delay, and from then on
// the state the comb feeds back is the low-pass's step response, which
// settles at 1. Returns its rise time (stepRiseTime) in samples. Empties the
// comb's line.
double dampingRiseTime (ReverbComb& comb)
{
    comb.setGain (1.0f);
    comb.setDelayMs (20.0f);
    comb.state = 0.0f;
    const int delay = (int) (comb.sampleRate * 0.02f);
    int n = 0;
    while (n++ <= delay && comb.tick (1.0f) < 0.5f)
    {
    }
    bool first = true; // the step's own sample is in the state already
    const double rise = stepRiseTime (
        [&comb, &first]
        {
            if (!first)
                comb.tick (1.0f);
            first = false;
            return comb.state;
        },
        delay / 2);
    for (int k = 0; k < delay / 4; ++k)
        comb.tick (1.0f);
    EXPECT_NEAR (comb.state, 1.0f, 1.0e-5f) << "the low-pass passes a constant whole";
    return rise;
}

// Energy in dB of consecutive windows of a response.
std::vector<double> windowEnergiesDb (const std::vector<float>& response, int window)
{
    std::vector<double> energies;
    for (size_t start = 0; start + (size_t) window <= response.size(); start += (size_t) window)
    {
        double e = 1.0e-30;
        for (size_t i = start; i < start + (size_t) window; ++i)
            e += (double) response[i] * response[i];
        energies.push_back (10.0 * std::log10 (e));
    }
    return energies;
}

// Least-squares slope of y over x.
double slope (const std::vector<double>& x, const std::vector<double>& y)
{
    double mx = 0, my = 0;
    for (size_t i = 0; i < x.size(); ++i)
        mx += x[i], my += y[i];
    mx /= (double) x.size();
    my /= (double) y.size();
    double num = 0, den = 0;
    for (size_t i = 0; i < x.size(); ++i)
        num += (x[i] - mx) * (y[i] - my), den += (x[i] - mx) * (x[i] - mx);
    return num / den;
}
} // namespace

TEST (ReverbTank, ConstructedTankHasNoLines)
{
    ReverbTank tank;
    EXPECT_TRUE (tank.taps.empty());
    EXPECT_EQ (tank.outputDelay, nullptr);
    for (const auto& a : tank.allpasses)
    {
        EXPECT_FLOAT_EQ (a.gain, 0.707f);
        EXPECT_EQ (a.line, nullptr);
    }
    for (const auto& c : tank.combs)
    {
        EXPECT_FLOAT_EQ (c.feedback, 0.707f);
        EXPECT_EQ (c.dampA, 0.5f);
        EXPECT_EQ (c.dampB, 0.5f);
    }
    EXPECT_TRUE (tank.firstChannel);
    EXPECT_EQ (tank.decay, 3.0f);
    EXPECT_EQ (tank.processSample (1.0f), 0.0f); // unprepared: silent, no crash
}

TEST (ReverbTank, PrepareBuildsLinesAndGains)
{
    struct Case
    {
        float rate;
        int halfSecond, second;
    };
    for (const auto& c : {Case {48000.0f, 24000, 48000}, Case {44100.0f, 22050, 44100}, Case {22050.0f, 11025, 22050}})
    {
        ReverbTank tank;
        tank.prepare (c.rate, false);
        EXPECT_FALSE (tank.firstChannel);

        const float gains[] = {0.807f, 0.76665f, 0.71823f, 0.66174f};
        for (int k = 0; k < 4; ++k)
        {
            const auto& a = tank.allpasses[(size_t) k];
            EXPECT_NEAR (a.gain, gains[k], 1.0e-5f);
            EXPECT_EQ (a.line->size, c.halfSecond);
            EXPECT_NEAR (a.line->getDistance(), tank.allpassTimes[(size_t) k] * c.rate * 0.001f, 0.01f);
        }
        for (int i = 0; i < 6; ++i)
        {
            const auto& comb = tank.combs[(size_t) i];
            EXPECT_EQ (comb.line->size, c.halfSecond);
            EXPECT_NEAR (comb.line->getDistance(), tank.combTimes[(size_t) i] * c.rate * 0.001f, 0.01f);
            // The damping low-pass has its corner at the comb's frequency: the
            // RC time constant 1 / (2 pi f) seconds, about 2 samples.
            const double expected = c.rate / (juce::MathConstants<double>::twoPi * tank.combDampingFrequencies[(size_t) i]);
            EXPECT_NEAR (dampingRiseTime (tank.combs[(size_t) i]), expected, 1.0e-3 * expected) << c.rate << " comb " << i;
        }
        ASSERT_EQ (tank.taps.size(), 9u);
        for (int i = 0; i < 9; ++i)
        {
            EXPECT_EQ (tank.taps[(size_t) i]->size, c.second);
            EXPECT_EQ (tank.taps[(size_t) i]->speed, 0.0f);
            EXPECT_NEAR (tank.taps[(size_t) i]->getDistance(), tank.tapTimes[(size_t) i] * c.rate, 0.01f);
        }
        EXPECT_EQ (tank.outputDelay->size, c.halfSecond);
        EXPECT_NEAR (tank.outputDelay->getDistance(), 0.03f * c.rate, 0.01f);
    }
}

TEST (ReverbTank, CombFeedbackFollowsDecayAndDamping)
{
    ReverbTank tank;
    tank.prepare (48000.0f, true);

    struct Case
    {
        float decay, damping;
        std::array<float, 6> expected;
    };
    const std::array<float, 6> base {0.8913f, 0.8730f, 0.8570f, 0.8337f, 0.8260f, 0.7998f};
    auto scaled = [&] (float f)
    {
        auto r = base;
        for (auto& v : r)
            v *= f;
        return r;
    };
    const Case cases[] = {
        {3.0f, 0.0f, base},
        {3.0f, 0.5f, scaled (0.5f)},
        {3.0f, 0.8f, scaled (0.2f)},
        {3.0f, 1.0f, scaled (0.2f)},
        {1.0f, 0.0f, {0.7079f, 0.6653f, 0.6295f, 0.5794f, 0.5636f, 0.5117f}},
        {18.0f, 0.0f, {0.9810f, 0.9776f, 0.9746f, 0.9702f, 0.9687f, 0.9634f}},
    };
    for (const auto& c : cases)
    {
        tank.setDecay (c.decay);
        tank.setDamping (c.damping);
        for (int i = 0; i < 6; ++i)
            EXPECT_NEAR (tank.combs[(size_t) i].feedback, c.expected[(size_t) i], 2.0e-4f)
                << "decay " << c.decay << " damping " << c.damping << " comb " << i;
    }
}

TEST (ReverbTank, SizeScalesDelaysAndEmptiesLines)
{
    ReverbTank tank;
    tank.prepare (48000.0f, true);
    for (int n = 0; n < 5000; ++n)
        tank.processSample (n % 100 == 0 ? 1.0f : 0.0f);

    tank.setSize (1.2f);
    const float allpassMs[] = {384.0f, 358.8f, 217.2f, 202.8f};
    const float combMs[] = {60.0f, 70.8f, 80.4f, 94.8f, 99.6f, 116.4f};
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_NEAR (tank.allpassTimes[(size_t) k], allpassMs[k], 1.0e-3f);
        EXPECT_NEAR (tank.allpasses[(size_t) k].line->getDistance(), allpassMs[k] * 48.0f, 0.05f);
        for (const float s : tank.allpasses[(size_t) k].line->samples)
            ASSERT_EQ (s, 0.0f);
    }
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_NEAR (tank.combTimes[(size_t) i], combMs[i], 1.0e-3f);
        EXPECT_NEAR (tank.combs[(size_t) i].line->getDistance(), combMs[i] * 48.0f, 0.05f);
        EXPECT_NEAR (tank.combs[(size_t) i].feedback, std::pow (10.0f, -3.0f * combMs[i] / 3000.0f), 1.0e-5f);
        for (const float s : tank.combs[(size_t) i].line->samples)
            ASSERT_EQ (s, 0.0f);
    }
}

TEST (ReverbTank, ImpulseArrivesWithTheFirstSoundingTap)
{
    ReverbTank left, right;
    left.prepare (48000.0f, true);
    right.prepare (48000.0f, false);
    const auto l = impulseResponse (left, 48000);
    const auto r = impulseResponse (right, 48000);

    // Tap 0 has no weight: nothing before tap 1 at 22.5 ms (1080 samples).
    int first = -1;
    for (int n = 0; n < (int) l.size() && first < 0; ++n)
        if (l[(size_t) n] != 0.0f)
            first = n;
    EXPECT_GE (first, 1079);
    EXPECT_LE (first, 1080);

    // 0.8 x (two all-passes' direct paths, -g0 - g1) x 0.6 x tap 1 (0.491 x -0.3).
    const float direct = l[1079] + l[1080] + l[1081];
    EXPECT_NEAR (direct, 0.8f * -(0.807f + 0.76665f) * 0.6f * 0.491f * -0.3f, 1.0e-4f);

    // The right tank inverts every tap weight, so its whole response is negated.
    for (size_t n = 0; n < l.size(); ++n)
        ASSERT_FLOAT_EQ (r[n], -l[n]) << n;
}

TEST (ReverbTank, PreDelayGlidesTapsToTheirTargets)
{
    struct Case
    {
        float rate, from, to;
    };
    const Case cases[] = {
        {44100.0f, 0.0f, 30.0f},   {48000.0f, 0.0f, 500.0f}, {48000.0f, 500.0f, 0.0f},
        {96000.0f, 30.0f, 250.0f}, {22050.0f, 120.0f, 7.0f},
    };
    for (const auto& c : cases)
    {
        ReverbTank tank;
        tank.prepare (c.rate, true);
        tank.setPreDelay (c.from);
        for (int n = 0; n < (int) c.rate; ++n)
            tank.processSample (0.0f);

        tank.setPreDelay (c.to);
        if (c.rate == 44100.0f && c.to == 30.0f)
        {
            EXPECT_NEAR (tank.taps[0]->speed, 3.219f, 1.0e-3f);
        }

        // Every tap glides forwards at under one second per pass and stops
        // within one sample of its time plus the pre-delay.
        for (int n = 0; n < 2 * (int) c.rate; ++n)
            tank.processSample (0.0f);
        for (int i = 0; i < 9; ++i)
        {
            const auto& tap = *tank.taps[(size_t) i];
            EXPECT_EQ (tap.speed, 0.0f) << c.from << " -> " << c.to << " tap " << i;
            EXPECT_LT (std::abs (tap.getDistance() - (c.to * 0.001f + tank.tapTimes[(size_t) i]) * c.rate), 1.0f)
                << c.from << " -> " << c.to << " tap " << i;
        }
    }
}

TEST (ReverbTank, TailEnergyFallsSixtyDecibelsPerDecayTime)
{
    // Least-squares slope of the energy in 50 ms windows from 0.5 s to
    // 0.5 s + decay. Above a second or two the combs set the tail: about
    // -60 dB per decay time (a little steeper, as the damping one-poles
    // darken it). Shorter decays end where the all-passes' own recirculation
    // (0.23 g per pass) takes over, still at least 40 dB per second.
    double previous = 0.0;
    for (const float decay : {8.0f, 4.0f, 2.0f, 1.0f, 0.5f})
    {
        ReverbTank tank;
        tank.prepare (48000.0f, true);
        tank.setDecay (decay);
        const auto response = impulseResponse (tank, (int) (48000.0f * (decay + 0.5f)));
        const auto energies = windowEnergiesDb (response, 2400);

        std::vector<double> t, e;
        for (size_t w = 0; w < energies.size(); ++w)
        {
            const double time = ((double) w + 0.5) * 0.05;
            if (time > 0.5 && time < 0.5 + decay)
                t.push_back (time), e.push_back (energies[w]);
        }
        const double dbPerSecond = slope (t, e);
        if (decay >= 2.0f)
        {
            EXPECT_LT (dbPerSecond, -60.0 / decay * 0.95) << decay;
            EXPECT_GT (dbPerSecond, -60.0 / decay * 1.15) << decay;
        }
        else
            EXPECT_LT (dbPerSecond, -40.0) << decay;
        EXPECT_LT (dbPerSecond, previous) << decay; // shorter decay, faster fall
        previous = dbPerSecond;
    }

    // Damping 0.5 halves every comb feedback: the tail dies far sooner.
    ReverbTank bright, damped;
    for (auto* tank : {&bright, &damped})
    {
        tank->prepare (48000.0f, true);
        tank->setDecay (4.0f);
    }
    damped.setDamping (0.5f);
    const auto a = windowEnergiesDb (impulseResponse (bright, 48000), 4800);
    const auto b = windowEnergiesDb (impulseResponse (damped, 48000), 4800);
    EXPECT_LT (b.back() - a.back(), -20.0);
}
