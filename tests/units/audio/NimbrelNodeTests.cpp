#include <gtest/gtest.h>

#include "ForgottenPast.h"
#include "UnitTestSupport.h"
#include "dsp/CutoffLimit.h"
#include "units/audio/NimbrelNode.h"

#include <cmath>

using namespace StateKeys;

namespace
{
constexpr double pi = 3.141592653589793;

// A processor whose play head reports a tempo, for units that read it.
struct TempoHost
{
    TempoHost() { p.setPlayHead (&head); }
    ~TempoHost() { p.setPlayHead (nullptr); }

    void setTempo (double bpm)
    {
        head.info.setBpm (bpm);
        juce::AudioBuffer<float> empty (2, 1);
        empty.clear();
        runBlock (p, empty); // the processor copies the transport
    }

    TempDataFolder data;
    PlexionAudioProcessor p;
    TestPlayHead head;
};

std::unique_ptr<NimbrelNode> makeUnit (PlexionAudioProcessor* p, double rate,
                                       std::initializer_list<std::pair<int, double>> values, int channels = 2,
                                       int blockSize = 512)
{
    auto unit = std::make_unique<NimbrelNode> (p, juce::ValueTree());
    for (const auto& v : values)
        setStoredValue (*unit, v.first, v.second);
    unit->prepare (rate, blockSize, channels);
    return unit;
}

// Runs the channels' signals through the unit in blocks; returns the outputs.
std::vector<std::vector<float>> run (NimbrelNode& unit, const std::vector<std::vector<float>>& signal, int blockSize = 512)
{
    return runInBlocks (unit, signal, blockSize);
}

double windowSum (const std::vector<float>& y, size_t centre, size_t half)
{
    double s = 0.0;
    for (size_t n = centre - half; n <= centre + half; ++n)
        s += y[n];
    return s;
}

// The sample at which a value written at loop position p is first read back.
size_t reversedArrival (const ReverseBuffer& loopAfterTempo, float initialLoop, size_t p)
{
    const auto loop = (long) loopAfterTempo.loopLength;
    long n = ((long) std::fmod (initialLoop - 1.0f, (float) loop) - (long) p) % loop;
    if (n < 0)
        n += loop;
    while (n <= (long) p)
        n += loop;
    return (size_t) n;
}
} // namespace

TEST (Nimbrel, DefaultState)
{
    NimbrelNode unit (nullptr, {});
    EXPECT_EQ (unit.getName(), "Nimbrel");
    const auto tree = unit.getState();
    EXPECT_EQ (tree.getType().toString(), "Nimbrel");
    ASSERT_TRUE (tree.getChildWithName (io).isValid());
    EXPECT_EQ (tree.getChildWithName (io).getNumChildren(), 0);

    struct Row
    {
        const char* name;
        juce::var min, max, def;
        double skewFactor, skewMag;
    };
    const Row rows[] = {
        {"pre_delay", 0, 500, 30.0, (double) 0.6f, (double) 0.4f},
        {"decay", 0.1, 18, 3.0, (double) 0.68f, (double) 0.32f},
        {"reverse", 0.0, 1.0, (double) 0.25f, 0.0, 1.0},
        {"vibe", (double) 0.3f, (double) 1.2f, 1.0, 0.0, 1.0},
        {"damping", 0.0, 1.0, 0.0, 0.0, 1.0},
        {"low_cut", 20, 1500, 20, 0.0, 1.0},
        {"high_cut", 200, 20000, 20000, 0.0, 1.0},
        {"mix", 0.0, 1.0, (double) 0.25f, 0.0, 1.0},
        {"bypass", 0.0, 1.0, 0.0, 0.0, 1.0},
    };
    const auto paramsTree = tree.getChildWithName (params);
    ASSERT_EQ (paramsTree.getNumChildren(), 9);
    for (int i = 0; i < 9; ++i)
    {
        const auto p = paramsTree.getChild (i);
        const auto& r = rows[i];
        EXPECT_EQ (p.getType().toString(), r.name);
        for (const auto& [key, expected] : {std::pair {pMin, r.min}, {pMax, r.max}, {pDefault, r.def}, {pValue, r.def}})
        {
            EXPECT_EQ (p[key].isInt(), expected.isInt()) << r.name << " " << key.toString();
            EXPECT_EQ ((double) p[key], (double) expected) << r.name << " " << key.toString();
        }
        EXPECT_EQ ((double) p[pSkewFactor], r.skewFactor) << r.name;
        EXPECT_EQ ((double) p[pSkewMag], r.skewMag) << r.name;
        EXPECT_EQ (p[pModId].toString(), juce::String());
    }
}

TEST (Nimbrel, TempoSetsLoopAndEchoLengths)
{
    // rate, host tempo, loop length, echo distances in samples (each modulo
    // the two-second echo line; 0 means the whole line)
    struct Case
    {
        double rate, bpm;
        float loop;
        std::array<float, 4> echoes;
    };
    const Case cases[] = {
        {48000.0, 0.0, 96000.0f, {24000.0f, 48000.0f, 24000.0f, 9600.0f}}, // no tempo: 120
        {48000.0, 120.0, 96000.0f, {24000.0f, 48000.0f, 24000.0f, 9600.0f}},
        {48000.0, 100.0, 115200.0f, {28800.0f, 57600.0f, 28800.0f, 11520.0f}},
        {48000.0, 240.0, 48000.0f, {12000.0f, 24000.0f, 12000.0f, 4800.0f}}, // 0.5 s: not doubled
        {48000.0, 300.0, 76800.0f, {19200.0f, 38400.0f, 19200.0f, 7680.0f}}, // 0.4 s doubled to 0.8 s
        {44100.0, 40.0, 264600.0f, {66150.0f, 44100.0f, 66150.0f, 26460.0f}}, // 3 s modulo 2 s
        {48000.0, 20.0, 576000.0f, {48000.0f, 0.0f, 48000.0f, 57600.0f}},
        {48000.0, 5.0, 576000.0f, {48000.0f, 0.0f, 48000.0f, 57600.0f}}, // below the host range: as 20
        {22050.0, 999.0, 10594.0f, {2648.65f, 5297.3f, 2648.65f, 1059.46f}},
        {22050.0, 5000.0, 10594.0f, {2648.65f, 5297.3f, 2648.65f, 1059.46f}}, // above: as 999
        {192000.0, 60.0, 768000.0f, {192000.0f, 0.0f, 192000.0f, 76800.0f}},
    };
    TempoHost host;
    for (const auto& c : cases)
    {
        host.setTempo (c.bpm);
        auto unit = makeUnit (&host.p, c.rate, {});
        EXPECT_EQ (unit->getReverseBuffer (0)->loopLength, 2.0f * (float) (int) c.rate); // before the first block
        unit->updateTempo();
        EXPECT_EQ (unit->getLastBpm(), c.bpm > 0.0 ? (float) c.bpm : 120.0f);
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto& loop = *unit->getReverseBuffer (ch);
            EXPECT_EQ (loop.loopLength, c.loop) << c.rate << " Hz, " << c.bpm << " bpm";
            EXPECT_LE (loop.loopLength, (float) loop.samples.size());
            EXPECT_LT (loop.readPos, loop.loopLength);
        }
        for (int k = 0; k < 4; ++k)
        {
            EXPECT_EQ (unit->getEcho (k)->size, (int) (c.rate * 2.0));
            EXPECT_NEAR (unit->getEcho (k)->getDistance(), c.echoes[(size_t) k], 0.05f)
                << c.rate << " Hz, " << c.bpm << " bpm, echo " << k;
        }
    }
    EXPECT_NEAR (NimbrelNode::tempoBaseLength (100.0f, 48000.0f), 57600.00390625f, 1.0e-6f);
}

TEST (Nimbrel, ReversedPathPlaysTheLoopBackwards)
{
    TempoHost host;
    host.setTempo (120.0);
    auto unit = makeUnit (&host.p, 48000.0, {{NimbrelNode::mix, 1.0}, {NimbrelNode::reverse, 1.0}}, 1);

    // A 1 kHz burst with a rising envelope, recorded at loop positions 1000 to 1399.
    std::vector<float> x (96000 + 200, 0.0f);
    for (int i = 0; i < 400; ++i)
        x[(size_t) (1000 + i)] = 0.2f * (float) i / 400.0f * (float) std::sin (2.0 * pi * 1000.0 * i / 48000.0);
    const auto y = run (*unit, {x})[0];

    // Nothing reaches the output until the backward pass meets the burst:
    // the forward path gets nothing and the dry share is 0.
    for (size_t n = 0; n < 94500; ++n)
        ASSERT_EQ (y[n], 0.0f) << n;

    // Position p is read at sample 95999 - p: the burst comes back reversed,
    // at 0.6 (the reversed share that bypasses the tanks).
    double dot = 0.0, yy = 0.0, xx = 0.0;
    for (int i = 0; i < 400; ++i)
    {
        const double a = y[(size_t) (95999 - 1000 - i)], b = x[(size_t) (1000 + i)];
        dot += a * b, yy += a * a, xx += b * b;
    }
    EXPECT_GT (dot / std::sqrt (xx * yy), 0.995);
    EXPECT_NEAR (std::sqrt (yy / xx), 0.6, 0.02);
}

TEST (Nimbrel, EachBackwardPassFadesInAndOut)
{
    TempoHost host;
    host.setTempo (120.0);
    const float loop = 96000.0f;

    // Everything between the loop and the output is linear and time
    // invariant, so an impulse at position p comes back scaled by its fade.
    auto arrivalSum = [&] (size_t p)
    {
        auto unit = makeUnit (&host.p, 48000.0, {{NimbrelNode::mix, 1.0}, {NimbrelNode::reverse, 1.0}}, 1);
        const size_t arrival = reversedArrival (*unit->getReverseBuffer (0), loop, p);
        std::vector<float> x (arrival + 40, 0.0f);
        x[p] = 1.0f;
        return windowSum (run (*unit, {x})[0], arrival, 16);
    };
    const double full = arrivalSum (1000);
    EXPECT_GT (full, 0.4);

    const auto window = [] (int i) { return (1.0 - std::cos (i * 2.0 * pi * 0.0078125)) * 0.5; };
    struct Case
    {
        size_t position;
        double fade;
    };
    const Case cases[] = {
        {0, 0.0},
        {10, window (10)},
        {32, 0.5},
        {63, window (63)},
        {64, 1.0},
        {95935, 1.0},
        {95936, window (65)},
        {95989, window (118)},
        {95999, 0.0},
    };
    for (const auto& c : cases)
        EXPECT_NEAR (arrivalSum (c.position) / full, c.fade, 1.0e-4) << "position " << c.position;
}

TEST (Nimbrel, TempoEchoesFollowTheReversedSound)
{
    // Channel 0 echoes at pitch after half a tempo base length at 0.8,
    // channel 1 after a whole one at 0.5 (both then pass the 0.6 share).
    for (const double bpm : {60.0, 100.0, 150.0, 240.0, 300.0})
    {
        TempoHost host;
        host.setTempo (bpm);
        auto unit =
            makeUnit (&host.p, 48000.0, {{NimbrelNode::mix, 1.0}, {NimbrelNode::reverse, 1.0}, {NimbrelNode::decay, 0.1}});
        unit->updateTempo();
        const float u = NimbrelNode::tempoBaseLength ((float) bpm, 48000.0f);
        const size_t p = 1000;
        const size_t arrival = reversedArrival (*unit->getReverseBuffer (0), 96000.0f, p);
        // A distance of a whole echo line delays by the whole line.
        const size_t lineDelay1 = (size_t) std::lround (u) % 96000;
        const size_t echo0 = arrival + (size_t) std::lround (0.5f * u), echo1 = arrival + (lineDelay1 == 0 ? 96000 : lineDelay1);

        std::vector<float> x (std::max (echo0, echo1) + 100, 0.0f);
        x[p] = 1.0f;
        const auto y = run (*unit, {x, x});
        const double direct = windowSum (y[0], arrival, 24);
        EXPECT_NEAR (windowSum (y[0], echo0, 24) / direct, 0.8, 0.03) << bpm << " bpm";
        EXPECT_NEAR (windowSum (y[1], echo1, 24) / windowSum (y[1], arrival, 24), 0.5, 0.03) << bpm << " bpm";
    }
}

TEST (Nimbrel, MixBypassChannels)
{
    TempoHost host;
    host.setTempo (120.0);
    juce::Random random (11);
    std::vector<float> x (4096);
    for (auto& v : x)
        v = 0.3f * (random.nextFloat() - 0.5f);

    // Mix 0 on a fresh unit: the input exactly (no tails yet).
    auto dry = makeUnit (&host.p, 48000.0, {{NimbrelNode::mix, 0.0}});
    EXPECT_EQ (run (*dry, {x, x})[0], x);

    // Bypass: untouched, and the loop records nothing.
    auto bypassed = makeUnit (&host.p, 48000.0, {{NimbrelNode::bypass, 1.0}, {NimbrelNode::mix, 1.0}});
    EXPECT_EQ (run (*bypassed, {x, x})[1], x);
    EXPECT_EQ (bypassed->getReverseBuffer (0)->writePos, 0.0f);

    // Identical left and right inputs give differing reverbs.
    auto stereo = makeUnit (&host.p, 48000.0, {{NimbrelNode::mix, 1.0}});
    std::vector<float> longer (48000, 0.0f);
    std::copy (x.begin(), x.end(), longer.begin());
    const auto y = run (*stereo, {longer, longer});
    double difference = 0.0;
    for (size_t n = 0; n < longer.size(); ++n)
        difference += std::abs (y[0][n] - y[1][n]);
    EXPECT_GT (difference, 1.0);

    // A mono buffer uses the structures of channel 0 only.
    auto mono = makeUnit (&host.p, 48000.0, {{NimbrelNode::mix, 1.0}});
    run (*mono, {x});
    EXPECT_EQ (mono->getReverseBuffer (0)->writePos, 4096.0f);
    EXPECT_EQ (mono->getReverseBuffer (1)->writePos, 0.0f);
    EXPECT_EQ (mono->getEcho (0)->writePos, 4096.0f);
    EXPECT_EQ (mono->getEcho (1)->writePos, 0.0f);
    EXPECT_EQ (mono->getEcho (3)->writePos, 0.0f);
}

TEST (Nimbrel, AnyHostTempoKeepsTheLoopInsideItsBuffer)
{
    for (const double rate : {22050.0, 48000.0, 192000.0})
    {
        TempoHost host;
        host.setTempo (120.0);
        auto unit = makeUnit (&host.p, rate, {{NimbrelNode::mix, 1.0}, {NimbrelNode::reverse, 0.5}}, 2, 256);
        juce::Random random (17);
        juce::AudioBuffer<float> block (2, 256), side (0, 0);
        juce::MidiBuffer midi;
        const double tempos[] = {20.0, 999.0, 21.5, 998.0, 79.9, 80.0, 120.1, 240.0, 33.3, 500.0, 0.0, -3.0, 2000.0, 7.0};
        for (int b = 0; b < 400; ++b)
        {
            host.setTempo (b < 14 ? tempos[b] : 20.0 + random.nextDouble() * 979.0);
            const int n = b % 3 == 0 ? 1 + random.nextInt (256) : 256;
            block.setSize (2, n, false, false, true);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                    block.setSample (ch, i, random.nextFloat() - 0.5f);
            unit->process (block, side, midi);
            for (int ch = 0; ch < 2; ++ch)
            {
                const auto& loop = *unit->getReverseBuffer (ch);
                ASSERT_LE (loop.loopLength, (float) loop.samples.size());
                ASSERT_GE (loop.readPos, 0.0f);
                ASSERT_LT (loop.readPos, loop.loopLength);
                ASSERT_GE (loop.writePos, 0.0f);
                ASSERT_LT (loop.writePos, loop.loopLength);
                for (int i = 0; i < n; ++i)
                    ASSERT_TRUE (std::isfinite (block.getSample (ch, i)));
            }
        }
    }
}

TEST (Nimbrel, HighCutStaysBelowNyquist)
{
    TempoHost host;
    host.setTempo (120.0);
    for (const double rate : {22050.0, 32000.0, 48000.0})
    {
        auto unit = makeUnit (&host.p, rate, {{NimbrelNode::mix, 1.0}});
        EXPECT_LT (unit->getHighCutFrequency(), rate / 2.0);
        EXPECT_EQ (unit->getHighCutFrequency(), rate >= 44100.0 ? 20000.0f : nyquistCutoffLimit (rate));
        EXPECT_EQ (unit->getLowCutFrequency(), 20.0f);

        juce::Random random (2);
        std::vector<float> x ((size_t) rate);
        for (auto& v : x)
            v = random.nextFloat() - 0.5f;
        float peak = 0.0f;
        const auto y = run (*unit, {x, x});
        for (const float v : y[0])
            peak = std::max (peak, std::abs (v));
        EXPECT_TRUE (std::isfinite (peak));
        EXPECT_LT (peak, 4.0f);
    }
}

TEST (Nimbrel, HostParametersReachTheTanksAtTheNextBlock)
{
    TempDataFolder data;
    PlexionAudioProcessor p;
    p.prepareToPlay (48000.0, 128);
    auto* unit = dynamic_cast<NimbrelNode*> (placeUnit (p, "Nimbrel", 5));
    ASSERT_NE (unit, nullptr);

    setUnitParameter (*unit, NimbrelNode::decay, 6.0f);
    setUnitParameter (*unit, NimbrelNode::vibe, 0.5f);
    setUnitParameter (*unit, NimbrelNode::damping, 0.5f);
    setUnitParameter (*unit, NimbrelNode::preDelay, 100.0f);
    setUnitParameter (*unit, NimbrelNode::lowCut, 300.0f);
    setUnitParameter (*unit, NimbrelNode::highCut, 5000.0f);
    EXPECT_EQ (unit->getTanks().getDecay (NimbrelNode::forwardLane), 3.0f); // applied by the audio thread

    juce::AudioBuffer<float> block (2, 128);
    block.clear();
    runBlock (p, block);

    const auto& tanks = unit->getTanks();
    EXPECT_NEAR (tanks.damping, 0.5f, 1.0e-6f);
    EXPECT_NEAR (tanks.preDelay, 100.0f, 1.0e-3f);
    EXPECT_NEAR (tanks.combTimes[0], 25.0f, 1.0e-3f);
    EXPECT_NEAR (tanks.allpassTimes[0], 160.0f, 1.0e-3f);
    for (int ch = 0; ch < 2; ++ch)
    {
        const int a = NimbrelNode::forwardLane + ch, b = NimbrelNode::reverseLane + ch;
        EXPECT_NEAR (tanks.getDecay (a), 6.0f, 1.0e-4f);
        EXPECT_NEAR (tanks.getDecay (b), 5.4f, 1.0e-4f);
        EXPECT_NEAR (tanks.getCombFeedback (0, a), std::pow (10.0f, -3.0f * 25.0f / 6000.0f) * 0.5f, 1.0e-5f);
        EXPECT_EQ (tanks.isFirstChannel (a), ch == 0);
        EXPECT_EQ (tanks.isFirstChannel (b), ch == 0);
    }
    EXPECT_NEAR (unit->getLowCutFrequency(), 300.0f, 1.0e-3f);
    EXPECT_NEAR (unit->getHighCutFrequency(), 5000.0f, 1.0e-2f);
}

// After a non-finite output the unit forgets everything before it, as if
// every tank line, loop and echo were emptied at once, although each is
// emptied only where and when it is read. The past fills the longest loop
// (one bar at 20 bpm) and then runs at 120 bpm; afterwards the size grows at
// once, the taps glide further back and the tempo falls to 20 bpm, so that
// the loop reaches parts of the recording the 120 bpm loop never read. The
// output equals that of a unit whose past was silent for longer than the loop
// and every line take to pass.
TEST (Nimbrel, ANonFiniteOutputForgetsThePast)
{
    TempDataFolder data;
    const auto set = [] (int parameter, float value)
    { return [parameter, value] (HostedUnit& u) { setUnitParameter (*u.unit, parameter, value); }; };
    const auto tempo = [] (double bpm) { return [bpm] (HostedUnit& u) { u.head.info.setBpm (bpm); }; };

    ForgottenPast past ("Nimbrel", 48000.0, 256,
                        [] (HostedUnit& u)
                        {
                            for (const auto& [parameter, value] : {std::pair {NimbrelNode::mix, 1.0f},
                                                                   {NimbrelNode::reverse, 0.5f},
                                                                   {NimbrelNode::decay, 18.0f},
                                                                   {NimbrelNode::vibe, 0.3f},
                                                                   {NimbrelNode::preDelay, 20.0f}})
                                setUnitParameter (*u.unit, parameter, value);
                            u.head.info.setBpm (20.0);
                        });
    past.livePast (13.0, {{12.2, tempo (120.0)}});

    const auto after = past.liveOn (15.0,
                                    {{0.0, set (NimbrelNode::vibe, 1.2f)},
                                     {0.0, set (NimbrelNode::preDelay, 500.0f)},
                                     {0.5, tempo (20.0)},
                                     {1.0, tempo (97.0)},
                                     {1.5, tempo (20.0)}},
                                    [] (int ch, int n) { return ForgottenPast::noise (ch, n); });
    ForgottenPast::expectForgotten (after);
}
