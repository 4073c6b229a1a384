/*
 * Tests a unit in which an analysis bank of band-pass filters follows the envelope of each band of
 * the main input. Those envelopes scale a synthesis bank that filters a carrier, either the unit's
 * own noise or the side chain, and the result is mixed with the dry signal. Most tests build the
 * unit through Rig, which takes a default tree with chosen parameter values and prepares it. They
 * then render signals in blocks and measure the output with band-pass levels, RMS and peaks. Other
 * tests check the stored tree, the band tuning and gain tables, jack modulation, host parameters,
 * bypass, real-time behaviour and sample-exact agreement with a reference that uses one filter per
 * band.
 */
#include <gtest/gtest.h>

#include "RealtimeGuard.h"
#include "UnitTestSupport.h"
#include "engine/NodeIO.h"
#include "engine/PXAudioParameterFloat.h"
#include "KalMuroReference.h"
#include "units/audio/KalMuroNode.h"

#include <cmath>
#include <functional>

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;
// The type index that createNode turns into this unit, as CreatedByTypeIndex checks.
constexpr int kalMuroType = 2;
const double pi = juce::MathConstants<double>::pi;

using Values = std::vector<std::pair<const char*, double>>;
using Signal = std::function<float (int channel, int sample)>;
using Output = std::array<std::vector<float>, 2>;

// Starts from a fresh default tree, so every call draws new jack ids. It overwrites only p_value
// of the named parameters and leaves their ranges and defaults as they are.
juce::ValueTree makeState (Values values)
{
    auto tree = KalMuroNode::createDefaultState();
    auto params = tree.getChildWithName ("params");
    for (const auto& [name, value] : values)
        params.getChildWithName (name).setProperty ("p_value", value, nullptr);
    return tree;
}

Signal sine (double frequency, float amplitude)
{
    // The same value goes to every channel; the phase follows the sample index at 48 kHz, whatever
    // rate the unit is prepared for.
    return [=] (int, int i) { return amplitude * (float) std::sin (2.0 * pi * frequency * i / rate); };
}

Signal silence()
{
    return [] (int, int) { return 0.0f; };
}

// Broadband noise in [-0.5, 0.5], fixed per channel and sample.
Signal whiteNoise (int length)
{
    // Holds length values per channel, with channel 1 starting at offset length, and repeats every
    // length samples. The fixed seed gives every call with the same length the same values, so two
    // units fed from separate calls still see identical input.
    auto table = std::make_shared<std::vector<float>> ((size_t) length * 2);
    juce::Random random (4711);
    for (auto& v : *table)
        v = random.nextFloat() - 0.5f;
    return [table, length] (int ch, int i) { return (*table)[(size_t) (ch * length + i % length)]; };
}

// Runs total samples through the unit in blocks of blockLength; sideChannels 0
// hands it a side chain without channels.
Output render (NodeBase& node, int total, int blockLength, const Signal& input, const Signal& side, int sideChannels = 2)
{
    // Keeps just the first two output channels of what renderInBlocks returns.
    auto out = renderInBlocks (node, total, blockLength, 2, input, sideChannels, side);
    return {std::move (out[0]), std::move (out[1])};
}

// Mean square of x[from..] through a band-pass at frequency (Q 8), in dB.
double bandLevelDb (const std::vector<float>& x, double frequency, size_t from)
{
    juce::dsp::StateVariableTPTFilter<float> filter;
    filter.setType (juce::dsp::StateVariableTPTFilterType::bandpass);
    filter.prepare ({rate, 1, 1});
    filter.setCutoffFrequency ((float) frequency);
    filter.setResonance (8.0f);
    // The filter runs over every sample so that its start-up transient is over by from, but only
    // samples from there on are summed.
    double sum = 0.0;
    for (size_t i = 0; i < x.size(); ++i)
    {
        const float y = filter.processSample (0, x[i]);
        if (i >= from)
            sum += (double) y * y;
    }
    // The 1e-30 keeps the log finite on silence, where the result is -300 dB.
    return 10.0 * std::log10 (sum / (double) (x.size() - from) + 1e-30);
}

// The loudest of a 1/12-octave grid of frequencies from 100 Hz to 16 kHz.
double loudestFrequency (const std::vector<float>& x)
{
    double best = 0.0, bestLevel = -1e9;
    // Each grid step is about 5.9 percent, so a tolerance of 1/6 octave in the tests allows two
    // steps.
    for (double f = 100.0; f < 16000.0; f *= std::pow (2.0, 1.0 / 12.0))
    {
        // Skips the first 12000 samples, a quarter second at 48 kHz, while envelopes and filters
        // settle.
        const double level = bandLevelDb (x, f, 12000);
        if (level > bestLevel)
            bestLevel = level, best = f;
    }
    return best;
}

double rmsDb (const std::vector<float>& x, size_t from)
{
    double sum = 0.0;
    for (size_t i = from; i < x.size(); ++i)
        sum += (double) x[i] * x[i];
    return 10.0 * std::log10 (sum / (double) (x.size() - from) + 1e-30);
}

float peak (const std::vector<float>& x, size_t from = 0)
{
    float p = 0.0f;
    for (size_t i = from; i < x.size(); ++i)
        p = std::max (p, std::abs (x[i]));
    return p;
}

struct Rig
{
    // The unit is built without a processor, from a tree carrying the given values, and prepared
    // for two channels.
    explicit Rig (Values values = {}, double sampleRate = rate, int blockSize = block) : node (nullptr, makeState (values))
    {
        node.prepare (sampleRate, blockSize, 2);
    }

    KalMuroNode node;
};
} // namespace

TEST (KalMuroNode, DefaultStateTree)
{
    const auto tree = KalMuroNode::createDefaultState();
    EXPECT_EQ (tree.getType().toString(), "kalMuro");
    EXPECT_TRUE (tree["node_slot"].isInt());
    EXPECT_EQ ((int) tree["node_slot"], -1);

    const auto params = tree.getChildWithName ("params");
    const auto io = tree.getChildWithName ("io");
    ASSERT_EQ (params.getNumChildren(), KalMuroNode::numParams);
    ASSERT_EQ (io.getNumChildren(), 2);
    EXPECT_EQ (tree.indexOf (params), 0);

    // Tree order: child i must carry names[i], and the count must equal numParams.
    const char* names[] = {"num_bands", "carrier_gain", "low_gain", "mid_gain", "high_gain", "attack", "release",
                           "formant",   "clarity",      "nasal",    "retro",    "source",    "mix",    "bypass"};
    for (int i = 0; i < KalMuroNode::numParams; ++i)
    {
        const auto child = params.getChild (i);
        SCOPED_TRACE (names[i]);
        EXPECT_EQ (child.getType().toString(), names[i]);
        EXPECT_EQ (child.getNumProperties(), 10);
        // A parameter built from the default tree carries no host id, shown by -1.
        EXPECT_EQ ((int) child["p_id"], -1);
        for (auto key : {"p_min", "p_max", "p_default", "p_skew_factor", "p_skew_mag", "p_value"})
            EXPECT_TRUE (child[key].isDouble()) << key;
        EXPECT_EQ ((double) child["p_value"], (double) child["p_default"]);
        EXPECT_EQ ((double) child["p_skew_factor"], 0.0);
        EXPECT_EQ ((double) child["p_skew_mag"], 1.0);
    }

    // Single-precision range values are stored widened.
    EXPECT_EQ ((double) params.getChildWithName ("carrier_gain")["p_min"], 0.20000000298023224);
    EXPECT_EQ ((double) params.getChildWithName ("attack")["p_min"], 0.0010000000474974513);
    EXPECT_EQ ((double) params.getChildWithName ("release")["p_max"], 0.9998999834060669);
    EXPECT_EQ ((double) params.getChildWithName ("release")["p_default"], 0.8600000143051147);
    EXPECT_EQ ((double) params.getChildWithName ("formant")["p_max"], 1.600000023841858);
    EXPECT_EQ ((double) params.getChildWithName ("clarity")["p_default"], 12.5);

    // The modulated parameters name their jacks; the others name none.
    const auto nasalJack = io.getChild (0), formantJack = io.getChild (1);
    EXPECT_EQ (nasalJack.getType().toString(), "nasal");
    EXPECT_EQ (formantJack.getType().toString(), "formant");
    EXPECT_TRUE (isCanonicalJackId (nasalJack["i_id"].toString()));
    EXPECT_NE (nasalJack["i_id"].toString(), formantJack["i_id"].toString());
    // p_mod_id links a parameter to the jack that modulates it; mix has none.
    EXPECT_EQ (params.getChildWithName ("nasal")["p_mod_id"].toString(), nasalJack["i_id"].toString());
    EXPECT_EQ (params.getChildWithName ("formant")["p_mod_id"].toString(), formantJack["i_id"].toString());
    EXPECT_EQ (params.getChildWithName ("mix")["p_mod_id"].toString(), "");
    for (const auto& jack : {nasalJack, formantJack})
    {
        EXPECT_TRUE ((bool) jack["i_is_input"]);
        EXPECT_FALSE ((bool) jack["i_is_audio"]);
        EXPECT_TRUE (jack["i_connected_to"].isInt());
    }

    // Every default tree draws new ids.
    EXPECT_NE (KalMuroNode::createDefaultState().getChildWithName ("io").getChild (0)["i_id"].toString(),
               nasalJack["i_id"].toString());
}

TEST (KalMuroNode, CreatedByTypeIndex)
{
    PlexionAudioProcessor processor;
    processor.prepareToPlay (rate, block);
    processor.createNode (kalMuroType, 3);
    auto* unit = dynamic_cast<KalMuroNode*> (processor.getNodeInSlot (3));
    ASSERT_NE (unit, nullptr);
    EXPECT_EQ (unit->getName(), "kalMuro");
    EXPECT_FALSE (unit->isPlaceholder());
    // The default band count is 32, the top entry of the band table.
    EXPECT_EQ (unit->getNumBands(), 32);

    // A stored tree is adopted as it is.
    auto stored = makeState ({{"num_bands", 1.0}});
    KalMuroNode restored (&processor, stored);
    // ValueTree equality compares identity, so this shows the unit keeps the very tree it was
    // given, not a copy.
    EXPECT_EQ (restored.getState(), stored);
}

TEST (KalMuroNode, BandCentresAndQForEveryBandCount)
{
    const struct
    {
        double numBands;
        int expectedCount;
    } cases[] = {{0.0, 8},
                 {1.0, 12},
                 {2.0, 16},
                 {2.5, 16},
                 {3.0, 24},
                 {3.99, 24},
                 {4.0, 32},
                 // Values a stored tree may hold outside the range stay inside the table.
                 {-1.0, 8},
                 {7.0, 32}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.numBands);
        Rig rig ({{"num_bands", c.numBands}});
        const int n = rig.node.getNumBands();
        ASSERT_EQ (n, c.expectedCount);

        // Centres are geometric from 80 Hz over a ratio of 160. For n = 8, the step is 160^(1/7) ≈
        // 2.065, so band 1 sits at 165.2 Hz.
        const double step = std::pow (160.0, 1.0 / (n - 1));
        for (int k = 0; k < n; ++k)
        {
            const double expected = 80.0 * std::pow (step, k);
            EXPECT_NEAR (rig.node.getAnalysisFrequency (k), expected, expected * 1e-5);
            EXPECT_NEAR (rig.node.getSynthesisFrequency (k), expected, expected * 1e-5);
            for (int bank = 0; bank < 2; ++bank)
            {
                EXPECT_EQ (rig.node.getBandCutoff (bank, k), rig.node.getAnalysisFrequency (k));
                // 8.838835 is the default clarity 12.5 divided by √2; both banks use the same Q.
                EXPECT_FLOAT_EQ (rig.node.getBandResonance (bank, k), 8.838835f);
            }
        }
        // The top band always lands on 80 × 160 = 12800 Hz.
        EXPECT_NEAR (rig.node.getAnalysisFrequency (n - 1), 12800.0, 0.05);
    }

    // The eight-band centres.
    Rig eight ({{"num_bands", 0.0}});
    const double centres[] = {80, 165.2, 341.1, 704.2, 1454.1, 3002.4, 6199.2, 12800};
    for (int k = 0; k < 8; ++k)
        EXPECT_NEAR (eight.node.getSynthesisFrequency (k), centres[k], 0.06);

    // Q follows clarity.
    for (const auto& [clarity, q] : {std::pair {6.0, 4.2426405f}, {19.0, 13.435029f}})
    {
        Rig rig ({{"clarity", clarity}});
        EXPECT_FLOAT_EQ (rig.node.getBandResonance (1, 31), q);
    }
}

TEST (KalMuroNode, FormantAndNasalMoveTheSynthesisBands)
{
    const struct
    {
        double formant, nasal;
    } cases[] = {{1.6, 1.0}, {0.4, 1.0}, {1.0, 4.0}, {1.3, 6.0}, {0.4, 0.8}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.formant) + " / " + juce::String (c.nasal));
        Rig rig ({{"num_bands", 2.0}, {"formant", c.formant}, {"nasal", c.nasal}});
        const int n = rig.node.getNumBands();
        // Lowest band at 80 Hz x nasal x formant, highest at 12.8 kHz x formant,
        // geometric in between; the analysis bank does not move.
        for (int k = 0; k < n; ++k)
        {
            const double t = (double) k / (n - 1);
            // Worked for formant 1.3 and nasal 6: the bottom band is 80 × 6 × 1.3 = 624 Hz and the
            // top is 12800 × 1.3 = 16640 Hz.
            const double expected = std::pow (160.0 / c.nasal, t) * 80.0 * c.formant * c.nasal;
            EXPECT_NEAR (rig.node.getSynthesisFrequency (k), expected, expected * 1e-5);
            // Bank 1 is the one retuned: its cutoffs follow the synthesis frequencies, while
            // analysis stays at the plain grid.
            EXPECT_EQ (rig.node.getBandCutoff (1, k), rig.node.getSynthesisFrequency (k));
            EXPECT_NEAR (rig.node.getAnalysisFrequency (k), 80.0 * std::pow (160.0, t), 80.0 * std::pow (160.0, t) * 1e-5);
        }
    }
}

TEST (KalMuroNode, BandGainsFollowTheSynthesisFrequencies)
{
    const Values gains = {{"low_gain", 0.25}, {"mid_gain", 0.5}, {"high_gain", 2.0}};
    const struct
    {
        double numBands, formant, nasal;
        int lastLow, lastMid; // bands 0..lastLow take low_gain, up to lastMid mid_gain
    } cases[] = {
        {4.0, 1.0, 1.0, 8, 21},
        {0.0, 1.0, 1.0, 1, 4},
        // A band at exactly 320 Hz takes mid_gain.
        {0.0, 1.0, 4.0, -1, 4},
        // Formant 0.4: the classification uses the lowered synthesis bands.
        {0.0, 0.4, 1.0, 3, 6},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.numBands);
        // The three gains are set in the tree before the unit is built, so the classification
        // happens when it is prepared.
        auto tree = makeState (gains);
        auto params = tree.getChildWithName ("params");
        params.getChildWithName ("num_bands").setProperty ("p_value", c.numBands, nullptr);
        params.getChildWithName ("formant").setProperty ("p_value", c.formant, nullptr);
        params.getChildWithName ("nasal").setProperty ("p_value", c.nasal, nullptr);
        KalMuroNode node (nullptr, tree);
        node.prepare (rate, block, 2);

        if (c.nasal == 4.0)
        {
            // 80 × 4 = 320 exactly, the boundary at which a band moves from low to mid.
            EXPECT_EQ (node.getSynthesisFrequency (0), 320.0f);
        }
        for (int k = 0; k < node.getNumBands(); ++k)
            EXPECT_EQ (node.getBandGain (k), k <= c.lastLow ? 0.25f : (k <= c.lastMid ? 0.5f : 2.0f)) << "band " << k;
    }
}

TEST (KalMuroNode, SilenceInGivesSilenceOut)
{
    for (const Values& settings : std::vector<Values> {{}, {{"retro", 1.0}}, {{"num_bands", 0.0}, {"mix", 0.5}}})
    {
        Rig rig (settings);
        const auto out = render (rig.node, 4 * block, block, silence(), silence());
        // Silence must give exact zeros, not merely small values, for every setting listed.
        EXPECT_EQ (peak (out[0]), 0.0f);
        EXPECT_EQ (peak (out[1]), 0.0f);
    }

    // After a loud burst, the tail dies away to nothing.
    Rig rig;
    // A 0.2-second burst at 0.8 amplitude, followed by 1.8 seconds of silence; everything after
    // the first second must stay below 1e-6.
    const int burst = 9600;
    const auto signal = [burst] (int ch, int i) { return i < burst ? sine (700.0, 0.8f) (ch, i) : 0.0f; };
    const auto out = render (rig.node, 96000, block, signal, silence());
    EXPECT_GT (peak (out[0], 0), 0.01f);
    EXPECT_LT (peak (out[0], 48000), 1e-6f);
    EXPECT_LT (peak (out[1], 48000), 1e-6f);
}

TEST (KalMuroNode, ModulatorEnergyLandsInItsBand)
{
    // A sine on an analysis band centre as modulator and broadband noise on
    // the side chain as carrier: the output's energy sits in that band.
    const int total = 48000;
    for (int band : {5, 8, 11})
    {
        SCOPED_TRACE (band);
        // Sixteen bands, with the side chain as carrier. Attack 0.9 and release 0.999 give
        // per-sample coefficients of 0.1 and 0.001, so each envelope settles to a steady value.
        Rig rig ({{"num_bands", 2.0}, {"source", 1.0}, {"attack", 0.9}, {"release", 0.999}});
        const double f0 = rig.node.getAnalysisFrequency (band);
        // The modulator is quiet (0.02), which keeps the shaped envelopes well inside the range of
        // shapeModulator.
        const auto out = render (rig.node, total, block, sine (f0, 0.02f), whiteNoise (total));

        // That band's envelope follower is the strongest.
        int loudest = 0;
        // Only indices 0..15 are compared, since 16 bands are in use.
        for (int k = 1; k < 16; ++k)
            if (rig.node.getEnvelopeLevel (0, k) > rig.node.getEnvelopeLevel (0, loudest))
                loudest = k;
        EXPECT_EQ (loudest, band);

        for (int ch = 0; ch < 2; ++ch)
        {
            EXPECT_NEAR (std::log2 (loudestFrequency (out[(size_t) ch]) / f0), 0.0, 1.0 / 6.0);
            // Measured at the band centres, the level falls away from the
            // modulator's band on both sides (a band-pass skirt falls about
            // 3 dB per band here).
            std::array<double, 16> levels {};
            for (int k = 0; k < 16; ++k)
                levels[(size_t) k] = bandLevelDb (out[(size_t) ch], rig.node.getSynthesisFrequency (k), 12000);
            for (int k = 0; k < 16; ++k)
            {
                const int distance = std::abs (k - band);
                if (distance >= 1)
                {
                    // Neighbours must sit at least 5 dB below the modulator's band, and bands four
                    // or more away at least 12 dB below.
                    EXPECT_LT (levels[(size_t) k], levels[(size_t) band] - 5.0) << "band " << k;
                }
                if (distance >= 4)
                {
                    EXPECT_LT (levels[(size_t) k], levels[(size_t) band] - 12.0) << "band " << k;
                }
            }
        }
    }
}

TEST (KalMuroNode, FormantShiftMovesTheOutputBand)
{
    const int total = 48000;
    for (double formant : {0.6, 1.0, 1.5})
    {
        SCOPED_TRACE (formant);
        Rig rig ({{"source", 1.0}, {"formant", formant}, {"attack", 0.9}, {"release", 0.999}});
        // Band 15 of 32 lies near 932 Hz, so formant 0.6 should move the peak near 559 Hz and 1.5
        // near 1398 Hz.
        const double f0 = rig.node.getAnalysisFrequency (15);
        const auto out = render (rig.node, total, block, sine (f0, 0.02f), whiteNoise (total));
        EXPECT_NEAR (std::log2 (loudestFrequency (out[0]) / (f0 * formant)), 0.0, 1.0 / 6.0);
    }
}

TEST (KalMuroNode, CarrierChoice)
{
    const int total = 8 * block;
    const auto input = sine (1000.0, 0.3f);

    // Noise carrier: the side chain is not heard.
    {
        Rig rig;
        const auto out = render (rig.node, total, block, input, silence());
        // The first block is skipped while envelopes rise; with the noise carrier, the output is
        // audible even though the side chain is silent.
        EXPECT_GT (rmsDb (out[0], block), -60.0);
        EXPECT_GT (rmsDb (out[1], block), -60.0);
    }
    // Side-chain carrier: a silent side chain gives silence.
    {
        Rig rig ({{"source", 1.0}});
        const auto out = render (rig.node, total, block, input, silence());
        // With the side chain as carrier, silence there must give exact zeros, whatever the
        // modulator does.
        EXPECT_EQ (peak (out[0]), 0.0f);
        EXPECT_EQ (peak (out[1]), 0.0f);
    }
    // Each channel takes its own side-chain channel.
    {
        Rig rig ({{"source", 1.0}});
        const auto noise = whiteNoise (total);
        const auto leftOnly = [noise] (int ch, int i) { return ch == 0 ? noise (ch, i) : 0.0f; };
        const auto out = render (rig.node, total, block, input, leftOnly);
        EXPECT_GT (rmsDb (out[0], block), -60.0);
        // A silent right side-chain channel must keep the right output at exactly zero.
        EXPECT_EQ (peak (out[1]), 0.0f);
    }
    // A one-channel side chain feeds both channels.
    {
        Rig rig ({{"source", 1.0}});
        const auto out = render (rig.node, total, block, input, whiteNoise (total), 1);
        EXPECT_GT (rmsDb (out[0], block), -60.0);
        // The sine input is the same on both channels, so identical outputs show that side-chain
        // channel 0 feeds both.
        EXPECT_EQ (out[0], out[1]);
    }
    // A side chain shorter than the block is read as silence past its end.
    {
        Rig shortSide ({{"source", 1.0}}), padded ({{"source", 1.0}});
        juce::AudioBuffer<float> mainA (2, block), mainB (2, block), sideA (2, 100), sideB (2, block);
        juce::MidiBuffer midi;
        const auto noise = whiteNoise (block);
        // sideB matches sideA for its first 100 samples and stays zero after them, so matching
        // outputs show that samples past the short side chain's end read as zero.
        sideB.clear();
        for (int ch = 0; ch < 2; ++ch)
        {
            for (int i = 0; i < block; ++i)
                mainA.setSample (ch, i, input (ch, i));
            for (int i = 0; i < 100; ++i)
                sideA.setSample (ch, i, noise (ch, i)), sideB.setSample (ch, i, noise (ch, i));
        }
        mainB.makeCopyOf (mainA);
        shortSide.node.process (mainA, sideA, midi);
        padded.node.process (mainB, sideB, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
                ASSERT_EQ (mainA.getSample (ch, i), mainB.getSample (ch, i)) << ch << " " << i;
        // The block must not be silent, or the comparison above would prove nothing.
        EXPECT_GT (mainA.getMagnitude (0, block), 0.0f);
    }
    // A side chain without channels gives way to the noise.
    {
        Rig rig ({{"source", 1.0}});
        const auto out = render (rig.node, total, block, input, silence(), 0);
        EXPECT_GT (rmsDb (out[0], block), -60.0);
        // The main input is identical on both channels, so any difference comes from a separate
        // noise carrier per channel.
        EXPECT_NE (out[0], out[1]); // two different noise channels
    }
}

TEST (KalMuroNode, DryPathRunsThroughTheOutputFilters)
{
    // mix 0 leaves the dry signal after the 60 Hz high-pass and 12 kHz
    // low-pass (second order, Q 0.7071).
    const struct
    {
        double sampleRate, frequency, expectedDb;
        double earlierRate = 0.0; // prepared at this rate first, when set
    } cases[] = {
        {48000.0, 1000.0, 0.0},
        {48000.0, 30.0, -12.30},
        {48000.0, 60.0, -3.01},
        {48000.0, 12000.0, -3.01},
        {44100.0, 1000.0, 0.0},
        {96000.0, 12000.0, -3.01},
        // At 22.05 kHz the low-pass sits just under Nyquist instead of above it.
        {22050.0, 1000.0, 0.0},
        {22050.0, 4000.0, 0.0},
        // A second prepare at another rate retunes the filters.
        {96000.0, 12000.0, -3.01, 22050.0},
        {48000.0, 60.0, -3.01, 192000.0},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sampleRate) + " Hz, " + juce::String (c.frequency));
        // When earlierRate is set, the unit is prepared at that rate first and then prepared again
        // at the rate under test.
        Rig rig ({{"mix", 0.0}}, c.earlierRate > 0.0 ? c.earlierRate : c.sampleRate);
        if (c.earlierRate > 0.0)
            rig.node.prepare (c.sampleRate, block, 2);
        // One second of signal; the peak over the second half is measured once the filters have
        // settled.
        const int total = (int) c.sampleRate;
        const auto input = [&] (int, int i) { return 0.5f * (float) std::sin (2.0 * pi * c.frequency * i / c.sampleRate); };
        const auto out = render (rig.node, total, block, input, silence());
        // Gain in dB against the 0.5 input amplitude. At 30 Hz, one octave under the 60 Hz
        // second-order high-pass, the slope gives about -12.3 dB.
        const double gainDb = 20.0 * std::log10 (peak (out[0], (size_t) total / 2) / 0.5);
        EXPECT_NEAR (gainDb, c.expectedDb, 0.3);
    }
}

TEST (KalMuroNode, CutoffsStayBelowNyquist)
{
    // At 22.05 kHz the top synthesis bands (up to 20.48 kHz at formant 1.6)
    // would pass Nyquist.
    Rig rig ({{"formant", 1.6}}, 22050.0);
    // 12800 × 1.6 = 20480 Hz is reported unchanged, even though it lies above the 11025 Hz Nyquist
    // limit.
    EXPECT_NEAR (rig.node.getSynthesisFrequency (31), 20480.0, 0.1); // the tuning itself is kept
    for (int bank = 0; bank < 2; ++bank)
        for (int k = 0; k < 32; ++k)
            EXPECT_LT (rig.node.getBandCutoff (bank, k), 11025.0f);

    // The same holds after a modulated retune.
    FakeOutputJack formant (block, 1.0f);
    rig.node.setInputJack (KalMuroNode::formantJack, &formant.record);
    const auto out = render (rig.node, 8 * block, block, whiteNoise (8 * block), silence());
    for (int k = 0; k < 32; ++k)
        EXPECT_LT (rig.node.getBandCutoff (1, k), 11025.0f);
    EXPECT_TRUE (std::isfinite (peak (out[0])));
    // Besides staying finite, the output must remain below 2 when filters are driven near Nyquist.
    EXPECT_LT (peak (out[0]), 2.0f);
}

TEST (KalMuroNode, PreparingAgainTunesForTheNewRate)
{
    // A unit moved from 48 kHz to 22.05 kHz runs as one prepared there (the
    // side chain is the carrier: each instance draws its own noise).
    const Values settings {{"formant", 1.6}, {"source", 1.0}};
    Rig moved (settings), fresh (settings, 22050.0);
    const auto input = whiteNoise (4 * block), carrier = sine (440.0, 0.3f);
    // The unit runs one block at 48 kHz before it is prepared again, so filter and envelope state
    // from that block must not reach the later output.
    render (moved.node, block, block, input, carrier);
    moved.node.prepare (22050.0, block, 2);
    for (int bank = 0; bank < 2; ++bank)
        for (int k = 0; k < 32; ++k)
            EXPECT_EQ (moved.node.getBandCutoff (bank, k), fresh.node.getBandCutoff (bank, k)) << bank << " " << k;
    // Sample-for-sample equality with a unit prepared at 22.05 kHz from the start shows that
    // preparing again resets all running state.
    EXPECT_EQ (render (moved.node, 4 * block, block, input, carrier), render (fresh.node, 4 * block, block, input, carrier));
}

TEST (KalMuroNode, FastSinhStaysInItsValidRange)
{
    EXPECT_EQ (KalMuroNode::shapeModulator (0.0f), 0.0f);
    for (float x : {0.1f, 1.0f, 3.0f, 4.9f})
    {
        // Within 0.2 percent of sinh up to 4.9, and odd: a negated input gives a negated output.
        EXPECT_NEAR (KalMuroNode::shapeModulator (x), std::sinh (x), std::sinh (x) * 2e-3) << x;
        EXPECT_EQ (KalMuroNode::shapeModulator (-x), -KalMuroNode::shapeModulator (x));
    }

    // Past the valid range (the approximant's pole lies near 9) the value
    // holds at the edge instead.
    const float edge = KalMuroNode::shapeModulator (5.0f);
    // Every input from 5 upward gives exactly the value at 5, so the output never nears the pole.
    for (float x : {5.5f, 8.9f, 9.0f, 9.1f, 50.0f, 1e30f})
    {
        EXPECT_EQ (KalMuroNode::shapeModulator (x), edge) << x;
        EXPECT_EQ (KalMuroNode::shapeModulator (-x), -edge) << x;
    }

    // A very loud input keeps the output finite and bounded.
    for (const Values& settings : std::vector<Values> {{}, {{"retro", 1.0}}})
    {
        Rig rig (settings);
        // A 40-amplitude sine drives the envelopes far past 5; the clamp keeps the output under 4.
        const auto out = render (rig.node, 24000, block, sine (3000.0, 40.0f), silence());
        EXPECT_TRUE (std::isfinite (peak (out[0])));
        EXPECT_LT (peak (out[0]), 4.0f);
    }
}

TEST (KalMuroNode, EnvelopeAttackAndRelease)
{
    // The band's level, sample by sample, for a 1 kHz burst of burst samples.
    const auto trace = [] (Values settings, int burst, int total)
    {
        Rig rig (settings);
        // Band 15 of 32 lies near 932 Hz, the band closest to 1 kHz.
        const int band = 15; // 1 kHz of 32 bands
        std::vector<float> levels;
        const auto signal = [burst] (int ch, int i) { return i < burst ? sine (1000.0, 0.02f) (ch, i) : 0.0f; };
        for (int i = 0; i < total; ++i)
        {
            // Each call renders one sample, so the signal lambda sees sample index 0 every time;
            // the outer i gives the true position.
            render (
                rig.node, 1, 1, [&] (int ch, int) { return signal (ch, i); }, silence());
            levels.push_back (rig.node.getEnvelopeLevel (0, band));
        }
        return levels;
    };
    const auto firstAtOrAbove = [] (const std::vector<float>& levels, float threshold, size_t from)
    {
        for (size_t i = from; i < levels.size(); ++i)
            if (levels[i] >= threshold)
                return (int) i;
        // Returns an absolute index, or -1 when the threshold is never reached.
        return -1;
    };
    const auto firstBelow = [] (const std::vector<float>& levels, float threshold, size_t from)
    {
        for (size_t i = from; i < levels.size(); ++i)
            if (levels[i] < threshold)
                return (int) (i - from);
        // Returns a count of samples after from, or the whole length when the level never falls
        // below, so a fall that never happens compares as slow.
        return (int) levels.size();
    };

    // The coefficients are 1 - attack and 1 - release per sample: a high
    // "attack" rises slowly, a high "release" holds.
    const int burst = 4800, total = 9600;
    const auto fastRise = trace ({{"attack", 0.001}, {"release", 0.9999}}, burst, total);
    const auto slowRise = trace ({{"attack", 0.9}, {"release", 0.9999}}, burst, total);
    // The level at the last burst sample stands for the settled value, against which the rise
    // times are compared.
    const float settled = fastRise[(size_t) burst - 1];
    ASSERT_GT (settled, 0.05f);
    EXPECT_LT (firstAtOrAbove (fastRise, 0.5f * settled, 0), firstAtOrAbove (slowRise, 0.5f * settled, 0));

    const auto fastFall = trace ({{"release", 0.8}}, burst, total);
    const auto slowFall = trace ({{"release", 0.9999}}, burst, total);
    // Each fall is measured from the end of the burst to 10 percent of that unit's own level
    // there. Release 0.8 gives a coefficient of 0.2, against 0.0001 for 0.9999.
    const int fastTime = firstBelow (fastFall, 0.1f * fastFall[(size_t) burst - 1], (size_t) burst);
    const int slowTime = firstBelow (slowFall, 0.1f * slowFall[(size_t) burst - 1], (size_t) burst);
    EXPECT_LT (fastTime, 1000);
    EXPECT_GT (slowTime, 10 * fastTime);
}

TEST (KalMuroNode, RetroDecimatesTheModulator)
{
    // Keeping every third sample (doubled) mirrors a 1 kHz modulator to
    // 15 and 17 kHz, which the top analysis band hears.
    const auto topLevel = [] (double retro)
    {
        Rig rig ({{"retro", retro}});
        render (rig.node, 9600, block, sine (1000.0, 0.1f), silence());
        return rig.node.getEnvelopeLevel (1, 31);
    };
    EXPECT_GT (topLevel (1.0), 10.0f * topLevel (0.0));

    // The pattern restarts with every block: blocks of 3 decimate like one
    // long block, blocks of 4 do not.
    const auto run = [] (int blockLength)
    {
        // Prepared for 24-sample blocks. Since 24 is a multiple of 3, blocks of 24 and of 3 keep
        // the same decimation phase.
        Rig rig ({{"retro", 1.0}, {"source", 1.0}}, rate, 24);
        return render (rig.node, 2400, blockLength, sine (700.0, 0.3f), whiteNoise (2400));
    };
    const auto whole = run (24);
    EXPECT_EQ (run (3), whole);
    // Blocks of 4 restart the pattern out of step with the 3-sample hold, so the output differs.
    EXPECT_NE (run (4)[0], whole[0]);
}

TEST (KalMuroNode, BypassLeavesBufferAndStateAlone)
{
    Rig rig;
    const auto input = sine (1000.0, 0.3f);
    render (rig.node, 4 * block, block, input, silence());
    // The analysis envelope of band 15 must have moved, or the check that bypass leaves it alone
    // would prove nothing.
    const float level = rig.node.getEnvelopeLevel (0, 15);
    ASSERT_GT (level, 0.0f);

    std::vector<float> dry;
    for (int i = 0; i < block; ++i)
        dry.push_back (input (0, i));

    // Just above 0.5 the block passes untouched and no envelope moves.
    rig.node.setParameterValue (KalMuroNode::bypassParam, 0.50001f);
    // render restarts the input at sample 0, so the bypassed block must equal the first block of
    // the input exactly.
    EXPECT_EQ (render (rig.node, block, block, input, silence())[0], dry);
    EXPECT_EQ (rig.node.getEnvelopeLevel (0, 15), level);

    // At exactly 0.5 the unit processes.
    rig.node.setParameterValue (KalMuroNode::bypassParam, 0.5f);
    EXPECT_NE (render (rig.node, block, block, input, silence())[0], dry);
    EXPECT_NE (rig.node.getEnvelopeLevel (0, 15), level);
}

TEST (KalMuroNode, JacksRetuneTheSynthesisBank)
{
    const struct
    {
        int jack;
        float value;
        int bandToCheck;
        double expected;
    } cases[] = {
        {KalMuroNode::nasalJack, 1.0f, 0, 320.0}, // nasal 1 + 3 = 4
        {KalMuroNode::nasalJack, -1.0f, 0, 64.0}, // held at 0.8
        {KalMuroNode::nasalJack, 1.0f, 31, 12800.0}, // the top stays
        {KalMuroNode::formantJack, 1.0f, 31, 20480.0}, // held at 1.6
        {KalMuroNode::formantJack, -0.25f, 0, 64.0}, // 1 - 0.2 = 0.8
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.jack) + " " + juce::String (c.value));
        Rig rig ({{"low_gain", 0.5}});
        FakeOutputJack source (block, c.value);
        rig.node.setInputJack (c.jack, &source.record);
        render (rig.node, block, block, sine (500.0, 0.1f), silence());
        EXPECT_NEAR (rig.node.getSynthesisFrequency (c.bandToCheck), c.expected, c.expected * 1e-5);
        EXPECT_EQ (rig.node.getBandCutoff (1, c.bandToCheck), rig.node.getSynthesisFrequency (c.bandToCheck));
        // Band 0 moved to 320 Hz would count as mid, but it keeps low_gain (0.5), since gains are
        // only classified when the unit is prepared.
        EXPECT_EQ (rig.node.getBandGain (0), 0.5f); // the classification is not redone
        EXPECT_NEAR (rig.node.getAnalysisFrequency (0), 80.0, 1e-3);
    }

    // The jack is read every 16 samples; the last point of the block rules.
    Rig rig;
    FakeOutputJack source (block, 0.0f);
    // 496 = 512 - 16, the last point at which the jack is read in the block, so only the final 16
    // samples carry 1.
    for (int i = 496; i < block; ++i)
        source.buffer.setSample (0, i, 1.0f);
    rig.node.setInputJack (KalMuroNode::nasalJack, &source.record);
    render (rig.node, block, block, sine (500.0, 0.1f), silence());
    EXPECT_FLOAT_EQ (rig.node.getSynthesisFrequency (0), 320.0f);

    // Unpatched, the last tuning stays until the unit is prepared again.
    rig.node.setInputJack (KalMuroNode::nasalJack, nullptr);
    render (rig.node, block, block, sine (500.0, 0.1f), silence());
    EXPECT_FLOAT_EQ (rig.node.getSynthesisFrequency (0), 320.0f);
    rig.node.prepare (rate, block, 2);
    // Preparing again rebuilds the tuning from the parameters, dropping the held jack value.
    EXPECT_FLOAT_EQ (rig.node.getSynthesisFrequency (0), 80.0f);
}

TEST (KalMuroNode, HostParametersReachTheUnit)
{
    PlexionAudioProcessor processor;
    processor.prepareToPlay (rate, block);
    processor.createNode (kalMuroType, 0);
    auto* unit = dynamic_cast<KalMuroNode*> (processor.getNodeInSlot (0));
    ASSERT_NE (unit, nullptr);
    const auto params = unit->getState().getChildWithName ("params");
    // The tree as a save writes it.
    const auto stored = [unit] (const char* name)
    { return (double) unit->getStateForSaving().getChildWithName ("params").getChildWithName (name)["p_value"]; };
    const auto host = [&] (const char* name)
    { return processor.getHostParameter ((int) params.getChildWithName (name)["p_id"]); };

    // Changes reach the filters at the start of the audio thread's next block.
    juce::AudioBuffer<float> buffer (4, block);
    juce::MidiBuffer midi;
    const auto nextBlock = [&]
    {
        buffer.clear();
        processor.processBlock (buffer, midi);
    };

    // Normalized 0.5 maps num_bands to 2, which is 16 bands. The count reads 16 at once, while the
    // tuning is checked after a block.
    host ("num_bands")->setValueNotifyingHost (0.5f);
    EXPECT_EQ (unit->getNumBands(), 16);
    nextBlock();
    EXPECT_EQ (stored ("num_bands"), 2.0);
    // Band 15 is the top of 16 bands, so it sits at 12800 Hz.
    EXPECT_NEAR (unit->getSynthesisFrequency (15), 12800.0, 0.05);

    host ("formant")->setValueNotifyingHost (1.0f);
    nextBlock();
    // Normalized 1 is the formant maximum, 1.6, which moves the top band to 20480 Hz.
    EXPECT_NEAR (unit->getSynthesisFrequency (15), 12800.0 * 1.6, 0.1);

    host ("clarity")->setValueNotifyingHost (0.0f);
    nextBlock();
    // Normalized 0 is the clarity minimum, 6, so Q becomes 6/√2.
    EXPECT_FLOAT_EQ (unit->getBandResonance (0, 3), 4.2426405f);

    host ("high_gain")->setValueNotifyingHost (0.25f);
    nextBlock();
    // Band 15, at 12800 Hz, is high and takes the new gain; band 0 keeps the low_gain default of
    // 1.
    EXPECT_FLOAT_EQ (unit->getBandGain (15), 0.5f);
    EXPECT_FLOAT_EQ (unit->getBandGain (0), 1.0f);

    // An attack below 0.001 is raised before it is stored.
    auto* attack = host ("attack");
    // Lowering the parameter's minValue lets normalized 0 ask for a negative attack, which the
    // unit must raise to 0.001 both in the saved tree and in its value.
    attack->minValue = -0.5f;
    attack->setValueNotifyingHost (0.0f);
    EXPECT_EQ (stored ("attack"), (double) 0.001f);
    EXPECT_EQ (unit->getParameterValue (KalMuroNode::attackParam), 0.001f);
}

TEST (KalMuroNode, ProcessingAllocatesNothingAndTakesNoLock)
{
    // Skipped where RealtimeGuard cannot count calls; isWorking confirms that the counting is
    // active.
    SKIP_UNLESS_REALTIME_GUARD_COUNTS();
    ASSERT_TRUE (RealtimeGuard::isWorking());

    const Values settingsList[] = {{}, {{"source", 1.0}, {"retro", 1.0}}, {{"num_bands", 0.0}}};
    for (const auto& settings : settingsList)
    {
        KalMuroNode node (nullptr, makeState (settings));
        node.prepare (rate, block, 2);
        // Both jacks are patched, so the periodic retune runs inside the guarded calls.
        FakeOutputJack nasal (block, 0.3f), formant (block, -0.2f);
        node.setInputJack (KalMuroNode::nasalJack, &nasal.record);
        node.setInputJack (KalMuroNode::formantJack, &formant.record);

        // Covers a two-channel block, a one-channel 100-sample main input with a two-channel side
        // chain, and a block three times the prepared size.
        juce::AudioBuffer<float> main (2, block), side (2, block), mono (1, 100), longer (2, 3 * block);
        juce::MidiBuffer midi;
        for (auto* b : {&main, &side, &mono, &longer})
            for (int ch = 0; ch < b->getNumChannels(); ++ch)
                for (int i = 0; i < b->getNumSamples(); ++i)
                    b->setSample (ch, i, 0.2f * std::sin (0.05f * (float) i));

        // The guard starts after all setup, so only the four process calls are counted.
        RealtimeGuard guard;
        node.process (main, side, midi); // the first block after prepare
        node.process (main, side, midi);
        node.process (mono, side, midi);
        node.process (longer, side, midi); // longer than prepared: runs in chunks
        EXPECT_EQ (guard.heapCalls(), 0);
        EXPECT_EQ (guard.lockCalls(), 0);
        // A finite magnitude also shows that the chunked processing of the long block wrote valid
        // samples.
        EXPECT_TRUE (std::isfinite (longer.getMagnitude (0, 3 * block)));
    }
}

TEST (KalMuroNode, VectorisedBankComputesWhatOneFilterPerBandDid)
{
    // The reference runs one JUCE filter per band and channel. The side chain
    // is the carrier (the noise carrier is drawn anew by each instance).
    const struct
    {
        Values settings;
        bool jacks;
        int blockLength;
    } cases[] = {
        {{{"source", 1.0}}, false, block},
        {{{"source", 1.0}, {"num_bands", 0.0}, {"retro", 1.0}}, false, 100},
        {{{"source", 1.0}, {"num_bands", 2.0}, {"attack", 0.9}, {"release", 0.9999}, {"mix", 0.4}}, true, block},
        {{{"source", 1.0}, {"clarity", 19.0}, {"formant", 1.6}, {"low_gain", 2.0}}, true, 3 * block}, // chunked
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.blockLength);
        Rig rig (c.settings);
        // The reference is built from its own tree with the same settings and prepared alike.
        KalMuroReference reference (makeState (c.settings));
        reference.prepare (rate, block, 2);

        // The jack buffers are 3 × 512 samples, enough for the longest block in the cases. Nasal
        // and formant vary slowly, so the retuning changes from one read point to the next.
        FakeOutputJack nasal (3 * block), formant (3 * block);
        for (int i = 0; i < 3 * block; ++i)
        {
            nasal.buffer.setSample (0, i, (float) std::sin (0.01 * i));
            formant.buffer.setSample (0, i, (float) std::cos (0.003 * i));
        }
        if (c.jacks)
            for (NodeBase* unit : {(NodeBase*) &rig.node, (NodeBase*) &reference})
            {
                unit->setInputJack (KalMuroNode::nasalJack, &nasal.record);
                unit->setInputJack (KalMuroNode::formantJack, &formant.record);
            }

        const int total = 24000;
        const auto input = whiteNoise (total);
        // A fixed carrier with a phase offset per channel, so both units get identical input and
        // the two channels differ.
        const auto carrier = [] (int ch, int i)
        { return 0.3f * (float) std::sin (0.07 * i + ch) + 0.2f * (float) std::sin (0.31 * i); };
        const auto out = render (rig.node, total, c.blockLength, input, carrier);
        const auto expected = render (reference, total, c.blockLength, input, carrier);

        double error = 0.0, signal = 0.0;
        for (int ch = 0; ch < 2; ++ch)
            for (size_t i = 0; i < out[(size_t) ch].size(); ++i)
            {
                const double e = expected[(size_t) ch][i];
                const double difference = out[(size_t) ch][i] - e;
                error += difference * difference;
                signal += e * e;
            }
        // A silent reference would make the error ratio meaningless.
        ASSERT_GT (signal, 0.0);
        EXPECT_LT (10.0 * std::log10 (error / signal + 1.0e-30), -100.0);
        // Beyond the -100 dB bound, the outputs must match bit for bit.
        EXPECT_EQ (out, expected); // the same operations in the same order
    }
}
