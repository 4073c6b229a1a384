/*
 * Tests the audio processor as a host meets it: unit-type lookup and data folders, folder
 * creation, the 301 host parameters, fixed answers and the bus-layout rule. Further tests cover
 * soft clipping, the master bypass threshold, widening a mono input and narrowing to a mono
 * output, blocks of any length, play-head copying and the shared random generator. They also cover
 * scrubbing of non-finite input, side-chain routing and the capture buffer's lazy allocation.
 * makeRamp builds predictable signals and busesLayout builds host layouts; most tests prepare a
 * processor, run one block through runBlock and compare each sample against a value computed from
 * the input.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "engine/Random.h"
#include "units/audio/GainNode.h"
#include "units/modulation/EnvFollowerNode.h"

#include <algorithm>
#include <optional>
#include <thread>

namespace
{
// Each sample is scale times its 1-based index, negated on odd channels, so no sample is zero and
// neighbouring channels differ. With the default scale, channel 1 sample 2 is -0.003.
juce::AudioBuffer<float> makeRamp (int channels, int samples, float scale = 0.001f)
{
    juce::AudioBuffer<float> b (channels, samples);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < samples; ++i)
            b.setSample (ch, i, scale * (float) (i + 1) * (ch % 2 == 0 ? 1.0f : -1.0f));
    return b;
}

// A host's bus layout: main input, side-chain, main output.
juce::AudioProcessor::BusesLayout busesLayout (const juce::AudioChannelSet& main, const juce::AudioChannelSet& side,
                                               const juce::AudioChannelSet& out)
{
    // The order of the add calls fixes the bus indices: input 0 is the main input and input 1 the
    // side-chain.
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (main);
    layout.inputBuses.add (side);
    layout.outputBuses.add (out);
    return layout;
}
} // namespace

TEST (Constants, TypeIndicesAndWidths)
{
    EXPECT_EQ (getUnitTypeIndex ("Tessaly"), 0);
    EXPECT_EQ (getUnitTypeIndex ("CVWriter"), 13);
    // The lookup is case sensitive: "KalMuro" finds nothing and gives -1, while "kalMuro" is index
    // 2.
    EXPECT_EQ (getUnitTypeIndex ("KalMuro"), -1);
    EXPECT_EQ (getUnitTypeIndex ("kalMuro"), 2);
    EXPECT_EQ (getUnitInfo ("kalMuro").width, 6);
    EXPECT_EQ (getUnitInfo ("Dispatcher").width, 1);
    EXPECT_EQ (getUnitInfo ("CVWriter").width, 1);
    // An unknown name yields an info with width 0 rather than failing.
    EXPECT_EQ (getUnitInfo ("nothing").width, 0);
}

TEST (Constants, DataFoldersFollowTheRoot)
{
    const auto root = getDocumentsRoot();
    // Both folders are built from getDocumentsRoot, so wherever the root points, they follow.
    EXPECT_EQ (presetsFolder(), root.getChildFile ("Korvane").getChildFile ("Plexion").getChildFile ("Presets"));
    EXPECT_EQ (screenshotsFolder(), root.getChildFile ("Korvane").getChildFile ("Plexion").getChildFile ("Screenshots"));
}

TEST (Processor, ConstructionCreatesFoldersOnce)
{
    TempDataFolder data;
    const auto user = presetsFolder().getChildFile ("User");
    ASSERT_FALSE (user.exists());
    {
        // Construction alone makes the folders; the inner scope destroys the processor before
        // anything is checked.
        PlexionAudioProcessor p;
    }
    EXPECT_TRUE (user.isDirectory());
    EXPECT_TRUE (presetsFolder().getChildFile ("Factory").isDirectory());
    EXPECT_TRUE (screenshotsFolder().isDirectory());

    // A file in the way counts as existing and is left alone.
    screenshotsFolder().deleteRecursively();
    // A plain file now stands where the screenshots folder belongs; the second construction must
    // not replace it.
    screenshotsFolder().replaceWithText ("x");
    PlexionAudioProcessor p;
    EXPECT_TRUE (screenshotsFolder().existsAsFile());
}

TEST (Processor, Parameters)
{
    PlexionAudioProcessor p;
    const auto& params = p.getParameters();
    // There are 300 generic parameters with IDs "0" to "299", followed by the bypass at index 300.
    ASSERT_EQ (params.size(), 301);
    for (int i = 0; i < 300; ++i)
    {
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (params[i]);
        ASSERT_NE (withId, nullptr);
        EXPECT_EQ (withId->paramID, juce::String (i));
        EXPECT_EQ (params[i]->getName (100), "param " + juce::String (i));
        EXPECT_EQ (params[i]->getDefaultValue(), 0.0f);
    }
    auto* bypass = dynamic_cast<juce::AudioProcessorParameterWithID*> (params[300]);
    EXPECT_EQ (bypass->paramID, "master_bypass");
    EXPECT_EQ (bypass->getName (100), "master_bypass");
    // getName cuts to the length asked for: "master_bypass" cut to 6 is "master", and cut to 0 is
    // empty.
    EXPECT_EQ (bypass->getName (6), "master");
    EXPECT_EQ (bypass->getName (0), "");
    // Unbound generic parameters carry a placeholder; the binding's name is
    // what the editor reads.
    EXPECT_EQ (params[12]->getName (7), "param 1"); // "param 12" cut at the host's length
    // While nothing is bound to slot 12, its binding has an empty display name.
    EXPECT_EQ (p.getHostParameter (12)->getDisplayName(), "");
    // "master_bypass" is the host's bypass switch.
    EXPECT_EQ (p.getBypassParameter(), params[300]);

    // The bypass moves in steps of 0.01.
    bypass->setValueNotifyingHost (0.504f);
    // A value of 0.504 lands on the nearest step below, 0.5.
    EXPECT_FLOAT_EQ (bypass->getValue(), 0.5f);
}

TEST (Processor, FixedAnswers)
{
    PlexionAudioProcessor p;
    EXPECT_EQ (p.getName(), "Plexion");
    EXPECT_TRUE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_EQ (p.getBusCount (true), 2);
    EXPECT_EQ (p.getBusCount (false), 1);
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p.getBus (true, 1)->getName(), "Sidechain");
    // All 42 slots start with a placeholder named "dummy" before anything is placed.
    EXPECT_EQ (p.getNodes().size(), 42u);
    for (auto* n : p.getNodes())
    {
        EXPECT_TRUE (n->isPlaceholder());
        EXPECT_EQ (n->getName(), "dummy");
    }
}

TEST (Processor, LayoutRule)
{
    // accepted: the rule for every host; heldToStereo: for a host that keeps
    // handing over two main channels whatever it agreed, which is offered
    // only stereo in and out. The side-chain is never examined.
    using CS = juce::AudioChannelSet;
    struct Case
    {
        CS in, out, side;
        bool accepted, heldToStereo;
    };
    // Stereo in and stereo out pass both rules whatever the side-chain. Mono or disabled buses
    // pass only the general rule, while LCR and quadraphonic buses pass neither.
    const Case cases[] = {
        {CS::stereo(), CS::stereo(), CS::stereo(), true, true},
        {CS::stereo(), CS::stereo(), CS::create5point1(), true, true},
        {CS::stereo(), CS::stereo(), CS::disabled(), true, true},
        {CS::mono(), CS::stereo(), CS::stereo(), true, false},
        {CS::mono(), CS::mono(), CS::mono(), true, false},
        {CS::stereo(), CS::mono(), CS::disabled(), true, false},
        {CS::disabled(), CS::stereo(), CS::create5point1(), true, false},
        {CS::stereo(), CS::disabled(), CS::stereo(), true, false},
        {CS::createLCR(), CS::stereo(), CS::stereo(), false, false},
        {CS::stereo(), CS::createLCR(), CS::stereo(), false, false},
        {CS::quadraphonic(), CS::stereo(), CS::stereo(), false, false},
    };

    PlexionAudioProcessor p;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.in.getDescription() + " / " + c.out.getDescription() + ", side-chain " + c.side.getDescription());
        const auto layout = busesLayout (c.in, c.side, c.out);
        // The instance's check and the static rule must agree for every case.
        EXPECT_EQ (p.isBusesLayoutSupported (layout), c.accepted);
        EXPECT_EQ (PlexionAudioProcessor::acceptsLayout (layout, false), c.accepted);
        EXPECT_EQ (PlexionAudioProcessor::acceptsLayout (layout, true), c.heldToStereo);
    }
}

TEST (Processor, SoftClip)
{
    // Magnitudes up to 2 pass unchanged; above 2 the result shrinks with its sign kept, as these
    // pairs give: 3 becomes 0.75 and 2.0001 becomes 2.0001/3.0001.
    const std::pair<float, float> cases[] = {{2.0f, 2.0f},    {-2.0f, -2.0f}, {3.0f, 0.75f},
                                             {-3.0f, -0.75f}, {0.5f, 0.5f},   {2.0001f, 2.0001f / 3.0001f}};
    for (auto [in, out] : cases)
        EXPECT_FLOAT_EQ (PlexionAudioProcessor::softClip (in), out) << in;
    // NaN is passed through as NaN rather than mapped to a number.
    EXPECT_TRUE (std::isnan (PlexionAudioProcessor::softClip (std::numeric_limits<float>::quiet_NaN())));
}

TEST (Processor, PlaceholdersPassAudioWithSoftClip)
{
    PlexionAudioProcessor p;
    p.prepareToPlay (48000.0, 64);
    // The buffer has four channels: 0 and 1 are the main stereo pair, and 2 and 3 the side-chain.
    juce::AudioBuffer<float> buffer (4, 64);
    buffer.clear();
    buffer.setSample (0, 0, 3.0f);
    buffer.setSample (0, 1, 0.25f);
    buffer.setSample (1, 2, -3.0f);
    buffer.setSample (1, 3, 2.0f);
    buffer.setSample (2, 0, 5.0f); // side-chain input is not clipped
    runBlock (p, buffer);
    // Placeholders pass audio through, so only the soft clip acts: 3 becomes 0.75, while 0.25 and
    // 2 keep their values.
    EXPECT_FLOAT_EQ (buffer.getSample (0, 0), 0.75f);
    EXPECT_FLOAT_EQ (buffer.getSample (0, 1), 0.25f);
    EXPECT_FLOAT_EQ (buffer.getSample (1, 2), -0.75f);
    EXPECT_FLOAT_EQ (buffer.getSample (1, 3), 2.0f);
    EXPECT_FLOAT_EQ (buffer.getSample (2, 0), 5.0f);
}

TEST (Processor, MasterBypassThreshold)
{
    PlexionAudioProcessor p;
    p.prepareToPlay (48000.0, 32);
    auto* bypass = p.getHostParameter (masterBypassIndex);

    // At exactly 0.5 the block is still processed; the bypass engages only strictly above it.
    bypass->setValueNotifyingHost (0.5f);
    juce::AudioBuffer<float> buffer (4, 32);
    buffer.clear();
    buffer.setSample (0, 0, 3.0f);
    runBlock (p, buffer);
    EXPECT_FLOAT_EQ (buffer.getSample (0, 0), 0.75f) << "0.5 still processes";

    bypass->setValueNotifyingHost (0.51f);
    buffer.setSample (0, 0, 3.0f);
    runBlock (p, buffer);
    EXPECT_FLOAT_EQ (buffer.getSample (0, 0), 3.0f) << "above 0.5 the block passes untouched";
}

TEST (Processor, MonoInputIsWidenedToStereoOutput)
{
    PlexionAudioProcessor p;
    const auto layout =
        busesLayout (juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo());
    ASSERT_TRUE (p.setBusesLayout (layout));
    p.prepareToPlay (44100.0, 16);

    // Host buffer: channel 0 main in (and out L), channel 1 out R and side L, channel 2 side R.
    juce::AudioBuffer<float> buffer (3, 16);
    buffer.clear();
    for (int i = 0; i < 16; ++i)
        buffer.setSample (0, i, i == 5 ? 4.0f : 0.1f * (float) i);
    runBlock (p, buffer);
    for (int i = 0; i < 16; ++i)
    {
        const float expected = i == 5 ? 0.8f : 0.1f * (float) i;
        EXPECT_FLOAT_EQ (buffer.getSample (0, i), expected);
        // The right output carries the same values as the left, because the mono input is widened
        // to both sides.
        EXPECT_FLOAT_EQ (buffer.getSample (1, i), expected);
    }
}

// The widened right channel is the board's right: a Gain's pan law makes the
// two sides differ (left times min (1, 1 - pan), right times min (1, 1 + pan),
// then the gain of 1).
TEST (Processor, MonoInputThroughAPannedGainGivesEachSideItsOwnSignal)
{
    struct Case
    {
        float pan, left, right;
    };
    // Worked from the pan law: a pan of 0.5 gives left min (1, 0.5) = 0.5 and right min (1, 1.5) =
    // 1.
    for (const auto& c : {Case {1.0f, 0.0f, 1.0f}, Case {-1.0f, 1.0f, 0.0f}, Case {0.5f, 0.5f, 1.0f}})
    {
        SCOPED_TRACE (c.pan);
        PlexionAudioProcessor p;
        const auto layout =
            busesLayout (juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo());
        ASSERT_TRUE (p.setBusesLayout (layout));
        p.prepareToPlay (44100.0, 16);
        auto* gain = placeUnit (p, "Gain", 0);
        ASSERT_NE (gain, nullptr);
        setUnitParameter (*gain, GainNode::pan, c.pan);

        // Host buffer: channel 0 main in (and out L), channel 1 out R and
        // side L, channel 2 side R. Under 2, so that no output is clipped.
        juce::AudioBuffer<float> buffer (3, 16);
        buffer.clear();
        for (int i = 0; i < 16; ++i)
            buffer.setSample (0, i, 0.05f * (float) (i + 1));
        runBlock (p, buffer);
        for (int i = 0; i < 16; ++i)
        {
            const float in = 0.05f * (float) (i + 1);
            EXPECT_FLOAT_EQ (buffer.getSample (0, i), c.left * in) << i;
            EXPECT_FLOAT_EQ (buffer.getSample (1, i), c.right * in) << i;
        }
    }
}

TEST (Processor, BlocksOfAnySizeIncludingLongerThanPrepared)
{
    PlexionAudioProcessor p;
    p.prepareToPlay (48000.0, 64);
    // The sizes cover an empty block, an odd length, one sample past the prepared 64, and blocks
    // far longer than prepared.
    for (int size : {0, 1, 7, 64, 65, 1000, 8192})
    {
        auto buffer = makeRamp (4, size);
        const auto expected = makeRamp (4, size);
        runBlock (p, buffer);
        for (int ch = 0; ch < 4; ++ch)
            for (int i = 0; i < size; ++i)
            {
                const float in = expected.getSample (ch, i);
                // Main channels are soft-clipped, side-chain channels left alone.
                ASSERT_FLOAT_EQ (buffer.getSample (ch, i), ch < 2 ? PlexionAudioProcessor::softClip (in) : in) << "size " << size;
            }
    }
}

TEST (Processor, DisabledMainInputLeavesBufferAsGiven)
{
    PlexionAudioProcessor p;
    const auto layout =
        busesLayout (juce::AudioChannelSet::disabled(), juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo());
    ASSERT_TRUE (p.setBusesLayout (layout));
    p.prepareToPlay (48000.0, 8);
    // With the main input disabled the host gives only two channels, and the 3.0 comes back
    // unclipped.
    juce::AudioBuffer<float> buffer (2, 8);
    buffer.clear();
    buffer.setSample (0, 0, 3.0f);
    runBlock (p, buffer);
    EXPECT_FLOAT_EQ (buffer.getSample (0, 0), 3.0f);
}

TEST (Processor, PlayHeadIsCopiedEachBlock)
{
    PlexionAudioProcessor p;
    p.prepareToPlay (48000.0, 8);
    TestPlayHead head;
    head.info.setBpm (93.0);
    head.info.setIsPlaying (true);
    head.info.setPpqPosition (12.5);
    p.setPlayHead (&head);
    juce::AudioBuffer<float> buffer (4, 8);
    buffer.clear();
    // The play head is read during the block, so the position info reflects it only after
    // runBlock.
    runBlock (p, buffer);
    EXPECT_DOUBLE_EQ (p.getPositionInfo().bpm, 93.0);
    EXPECT_TRUE (p.getPositionInfo().isPlaying);
    EXPECT_DOUBLE_EQ (p.getPositionInfo().ppqPosition, 12.5);
    // Detaches the play head so the processor keeps no pointer to this local object once the test
    // ends.
    p.setPlayHead (nullptr);
}

TEST (Random, RangeAndSequence)
{
    // The extremes start inverted, so the first draw sets both of them.
    int lowest = pxRandMax, highest = 0;
    for (int i = 0; i < 100000; ++i)
    {
        const int r = pxRand();
        lowest = std::min (lowest, r);
        highest = std::max (highest, r);
    }
    EXPECT_GE (lowest, 0);
    EXPECT_LE (highest, pxRandMax);
    // Over 100000 draws, the results should come close to both ends of the range.
    EXPECT_GT (highest, 32000);
    EXPECT_LT (lowest, 700);
}

namespace
{
// The generator's step and output, as pxRand documents them.
uint32_t nextRandState (uint32_t s) { return s * 214013u + 2531011u; }
// The output is bits 16 to 30 of the state.
int randOutput (uint32_t s) { return (int) ((s >> 16) & 0x7fffu); }

// The generator's state after the three given draws, found by trying every
// state that gives the first of them.
std::optional<uint32_t> stateAfterDraws (int first, int second, int third)
{
    // A draw fixes bits 16 to 30 of the state that produced it, leaving the top bit and the low 16
    // bits open: 2 × 65536 candidates. Each candidate is stepped twice and kept only if it
    // reproduces the next two draws; the function returns the state after the third draw, or
    // nullopt if no candidate matches.
    for (uint32_t high = 0; high < 2; ++high)
        for (uint32_t low = 0; low < 0x10000u; ++low)
        {
            const uint32_t s1 = (high << 31) | ((uint32_t) first << 16) | low;
            const uint32_t s2 = nextRandState (s1), s3 = nextRandState (s2);
            if (randOutput (s2) == second && randOutput (s3) == third)
                return s3;
        }
    return std::nullopt;
}
} // namespace

TEST (Random, ThreadsShareOneSequenceWithoutLosingOrRepeatingADraw)
{
    // Draws made at once by several threads are together exactly the next
    // values of the one sequence: no step is lost or taken twice.
    const int a = pxRand(), b = pxRand(), c = pxRand();
    const auto state = stateAfterDraws (a, b, c);
    ASSERT_TRUE (state.has_value());

    constexpr int numThreads = 4, drawsPerThread = 50000;
    std::vector<std::vector<int>> drawn (numThreads);
    std::vector<std::thread> threads;
    for (auto& values : drawn)
        threads.emplace_back (
            [&values]
            {
                values.reserve (drawsPerThread);
                for (int i = 0; i < drawsPerThread; ++i)
                    values.push_back (pxRand());
            });
    for (auto& t : threads)
        t.join();

    std::vector<int> all, expected;
    for (const auto& values : drawn)
        all.insert (all.end(), values.begin(), values.end());
    // Generates the next 200000 outputs from the recovered state, as many as all the threads drew
    // together.
    for (uint32_t s = *state; (int) expected.size() < numThreads * drawsPerThread;)
    {
        s = nextRandState (s);
        expected.push_back (randOutput (s));
    }
    // The threads interleave in no fixed order, so both lists are sorted and compared as
    // multisets: equality means no step was lost or repeated.
    std::sort (all.begin(), all.end());
    std::sort (expected.begin(), expected.end());
    EXPECT_TRUE (all == expected);
}

TEST (Processor, StereoInputIntoMonoOutputProcessesOneChannel)
{
    // Units are prepared for the output's channel count; a stereo input into
    // a mono output must not hand them a second channel.
    PlexionAudioProcessor p;
    const auto layout =
        busesLayout (juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono());
    ASSERT_TRUE (p.setBusesLayout (layout));
    p.prepareToPlay (48000.0, 16);
    auto* gain = placeUnit (p, "Gain", 0);
    ASSERT_NE (gain, nullptr);
    // The output is mono, so the unit is prepared for one channel.
    EXPECT_EQ (gain->getNumChannels(), 1);
    // Setting parameter 1 to 2 doubles channel 0 from 0.25 to 0.5. Channel 1 is a second input
    // channel with no output behind it, so it stays at 0.25.
    setUnitParameter (*gain, 1, 2.0f);

    juce::AudioBuffer<float> buffer (4, 16);
    for (int ch = 0; ch < 4; ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 0.25f, 16);
    runBlock (p, buffer);
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_FLOAT_EQ (buffer.getSample (0, i), 0.5f);
        EXPECT_FLOAT_EQ (buffer.getSample (1, i), 0.25f);
    }
}

TEST (Processor, NonFiniteInputSamplesNeverReachTheBoard)
{
    // The side-chain is checked through an EnvFollower listening to it: one
    // NaN inside would hold its envelope at NaN for good.
    PlexionAudioProcessor p;
    p.prepareToPlay (48000.0, 32);
    auto* follower = placeUnit (p, "EnvFollower", 0);
    ASSERT_NE (follower, nullptr);
    setUnitParameter (*follower, EnvFollowerNode::useSideChain, 1.0f);
    const auto& envelope = dynamic_cast<EnvFollowerNode&> (*follower).getOutputBuffer();

    constexpr float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // Each bad value is placed once on a main channel and once on a side-chain channel.
    const std::pair<int, float> cases[] = {{0, nan}, {1, inf}, {0, -inf}, {2, nan}, {3, inf}, {2, -inf}};
    for (const auto& [channel, bad] : cases)
    {
        auto buffer = makeRamp (4, 32, 0.01f);
        buffer.setSample (channel, 7, bad);
        runBlock (p, buffer);
        for (int ch = 0; ch < 4; ++ch)
            for (int i = 0; i < 32; ++i)
            {
                // The bad sample comes back as 0 and all others are unchanged; the ramp peaks at
                // 0.32, so no clipping interferes.
                const float expected = ch == channel && i == 7 ? 0.0f : makeRamp (4, 32, 0.01f).getSample (ch, i);
                ASSERT_EQ (buffer.getSample (ch, i), expected) << "channel " << channel << ", value " << bad;
            }
        // The envelope also stays finite, which shows the bad sample never reached the follower.
        for (int i = 0; i < 32; ++i)
            ASSERT_TRUE (std::isfinite (envelope.getSample (0, i))) << "channel " << channel << ", value " << bad;
    }
}

TEST (Processor, SideChainReachesTheUnitsInEveryLayout)
{
    // An EnvFollower set to the side-chain follows the side-chain channels of
    // the host buffer (after the main channels), never the main input; with
    // the side-chain bus disabled it falls back to the main input.
    using CS = juce::AudioChannelSet;
    struct Case
    {
        CS side;
        int hostChannels;
        bool followsSideChain;
    };
    // hostChannels is the two main channels plus as many side-chain channels as the side bus has.
    const Case cases[] = {{CS::stereo(), 4, true}, {CS::mono(), 3, true}, {CS::disabled(), 2, false}};
    for (const auto& c : cases)
    {
        PlexionAudioProcessor p;
        const auto layout = busesLayout (CS::stereo(), c.side, CS::stereo());
        ASSERT_TRUE (p.setBusesLayout (layout));
        p.prepareToPlay (48000.0, 256);
        auto* follower = placeUnit (p, "EnvFollower", 0);
        setUnitParameter (*follower, EnvFollowerNode::useSideChain, 1.0f);
        // The fastest release lets the level at the end of each phase reflect only that phase's
        // signal.
        setUnitParameter (*follower, EnvFollowerNode::releaseTime, 0.999f); // the fastest fall
        const auto& out = dynamic_cast<EnvFollowerNode&> (*follower).getOutputBuffer();

        // Signal only in the main channels, then only in the side-chain ones.
        float level[2] {};
        for (int phase = 0; phase < 2; ++phase)
        {
            for (int block = 0; block < 40; ++block)
            {
                juce::AudioBuffer<float> buffer (c.hostChannels, 256);
                for (int ch = 0; ch < c.hostChannels; ++ch)
                    for (int i = 0; i < 256; ++i)
                        buffer.setSample (ch, i, (ch < 2) == (phase == 0) ? 0.5f * std::sin (0.05f * (float) i) : 0.0f);
                runBlock (p, buffer);
            }
            // The level is read at the last sample after 40 blocks of 256 samples, which is 10240
            // samples of each phase.
            level[phase] = out.getSample (0, 255);
        }
        const float mainLevel = level[0], sideLevel = level[1];
        if (c.followsSideChain)
        {
            EXPECT_LT (mainLevel, 0.01f) << c.side.getDescription();
            EXPECT_GT (sideLevel, 0.3f) << c.side.getDescription();
        }
        else
        {
            EXPECT_GT (mainLevel, 0.3f);
            EXPECT_LT (sideLevel, 0.01f);
        }
    }
}

// The standalone's recorder holds nine minutes of stereo audio: none of it
// while nothing records.
TEST (CaptureBuffer, TakesNoMemoryUntilARecordingStarts)
{
    // The wrapper type is set just for this construction and reset right after, so later
    // processors are not standalone.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    PlexionAudioProcessor p;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    ASSERT_TRUE (p.isStandalone());
    p.prepareToPlay (48000.0, 512);
    EXPECT_EQ (p.getCaptureBuffer().getAllocatedBytes(), 0u);
    EXPECT_FALSE (p.getCaptureBuffer().isActive());

    CaptureBuffer capture;
    // 540 seconds at 48 kHz is nine minutes, and preparing alone allocates nothing.
    capture.prepare (48000.0, 48000 * 540);
    EXPECT_EQ (capture.getAllocatedBytes(), 0u);
    capture.start();
    EXPECT_TRUE (capture.isActive());
    // Starting allocates the whole stereo buffer: 48000 × 540 × 2 × 4 = 207360000 bytes.
    EXPECT_EQ (capture.getAllocatedBytes(), (size_t) 48000 * 540 * 2 * sizeof (float));
}
