// A host that prepares the processor again (on its audio thread, around a
// suspend, after a session load, after moving to another rate or block size)
// gets units that sound as freshly prepared ones do. At the rate and width
// they already have, with blocks no longer than before, they keep their
// memory and allocate nothing.

#include <gtest/gtest.h>

#include "RealtimeGuard.h"
#include "TestSupport.h"
#include "units/audio/GainNode.h"

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace
{
// How the host prepares again after the earlier audio.
enum class Again
{
    sameBlock, // prepareToPlay with the same block size
    releaseThenPrepare, // releaseResources, then prepareToPlay
    smallerBlock, // prepareToPlay with half the block size
    largerBlock, // prepareToPlay with four times the block size, then blocks of that size
    hostBlocksVary, // the same block size (8192), then host blocks of 1 to 8192 samples
    otherRates // at 44.1 kHz, then at 96 kHz, then at 48 kHz, loud audio before each
};

// One prepareToPlay of the host's, and whether the units may build their
// memory anew for it (allocate) rather than keep it.
struct Prepare
{
    double rate;
    int block;
    bool builds;
};

// The host's prepares in order: the first makes the board, each later one
// comes after loud audio at the settings before it.
std::vector<Prepare> preparesFor (Again again)
{
    switch (again)
    {
        case Again::smallerBlock:
            return {{48000.0, 512, true}, {48000.0, 256, false}};
        case Again::largerBlock:
            return {{48000.0, 256, true}, {48000.0, 1024, true}};
        case Again::hostBlocksVary:
            return {{48000.0, 8192, true}, {48000.0, 8192, false}};
        case Again::otherRates:
            return {{44100.0, 256, true}, {96000.0, 256, true}, {48000.0, 256, true}};
        case Again::sameBlock:
        case Again::releaseThenPrepare:
            break;
    }
    return {{48000.0, 256, true}, {48000.0, 256, false}};
}

struct Case
{
    const char* kind;
    Again again;
    // The EnvFollower's envelope carries on across a prepare, as it is meant
    // to: its earlier audio ends in silence long enough for the envelope to
    // fall to nothing.
    bool settlesFirst = false;
};

void PrintTo (const Case& c, std::ostream* os) { *os << c.kind << " " << (int) c.again; }

std::string caseName (const ::testing::TestParamInfo<Case>& info)
{
    static const char* const names[] = {"SameBlock",   "ReleaseThenPrepare", "SmallerBlock",
                                        "LargerBlock", "HostBlocksVary",     "OtherRates"};
    return std::string (info.param.kind) + "_" + names[(int) info.param.again];
}

int parameterIndex (NodeBase& unit, const char* name)
{
    return unit.getState()
        .getChildWithName (StateKeys::params)
        .indexOf (unit.getState().getChildWithName (StateKeys::params).getChildWithName (name));
}

// The first input or output jack of a unit, in "io" order, or null.
NodeIO* firstJack (PlexionAudioProcessor& p, NodeBase& unit, bool input)
{
    const auto ioTree = unit.getState().getChildWithName (StateKeys::io);
    for (int i = 0; i < ioTree.getNumChildren(); ++i)
        if ((bool) ioTree.getChild (i)[StateKeys::iIsInput] == input)
            return p.findJack (ioTree.getChild (i)[StateKeys::iId].toString());
    return nullptr;
}

// The unit under test between an LFO that drives its first input jack and a
// Gain whose level its first output moves, so that what the unit holds
// reaches the audio whatever its kind. The host's transport starts with the
// audio after the prepare, which starts the LFO's phases from the same
// position on every board.
struct Board
{
    Board (const char* kind, double sampleRate, int blockSize) : rate (sampleRate), block (blockSize), hostBlocks {blockSize}
    {
        head.info.setBpm (120.0);
        head.info.setIsPlaying (false);
        p.setPlayHead (&head);
        p.prepareToPlay (rate, block);
        auto* feeder = placeUnit (p, "LFO", 0);
        const int unitSlot = getUnitInfo ("LFO").width;
        unit = placeUnit (p, kind, unitSlot);
        auto* gain = placeUnit (p, "Gain", unitSlot + getUnitInfo (kind).width);

        if (auto* in = firstJack (p, *unit, true))
            patchCable (*firstJack (p, *feeder, false), *in);
        if (auto* out = firstJack (p, *unit, false))
            patchCable (*out, *jackOf (p, *gain, "pan")); // "pan" moves the level

        // The vocoder's own carrier is random noise: the side chain is its
        // carrier here, the same on every board.
        if (juce::String (kind) == "kalMuro")
            setUnitParameter (*unit, parameterIndex (*unit, "source"), 1.0f);
        // Pressure's detector low-pass, tuned to the rate, is off by default,
        // and quiet audio through it stays below the default threshold.
        if (juce::String (kind) == "Pressure")
        {
            setUnitParameter (*unit, parameterIndex (*unit, "use_lpf"), 1.0f);
            setUnitParameter (*unit, parameterIndex (*unit, "threshold"), -60.0f);
        }
    }

    ~Board() { p.setPlayHead (nullptr); }

    // The host prepares again (after releasing the processor, when told to);
    // its transport starts again with the audio after it, as on a fresh
    // board. Returns the heap calls the prepare made.
    long prepareAgain (const Prepare& again, bool releaseFirst)
    {
        const RealtimeGuard guard (RealtimeGuard::allocationsOnly);
        if (releaseFirst)
            p.releaseResources();
        p.prepareToPlay (again.rate, again.block);
        rate = again.rate;
        block = again.block;
        hostBlocks = {block};
        playedSamples = 0.0;
        return guard.heapCalls();
    }

    // A number of seconds in samples at the board's rate.
    int samples (double seconds) const { return (int) (seconds * rate); }

    // Runs numSamples through the board in host blocks of the sizes in
    // hostBlocks, over and over, the transport playing or not: main
    // and side chain from the given functions of the sample index. Returns
    // the output of both main channels, one after the other.
    std::vector<float> run (int numSamples, const std::function<float (int ch, int n)>& main,
                            const std::function<float (int n)>& side, bool playing = false, long* heapCalls = nullptr)
    {
        head.info.setIsPlaying (playing);
        std::vector<float> out;
        juce::AudioBuffer<float> buffer (4, block);
        juce::MidiBuffer midi;
        size_t next = 0;
        for (int start = 0, length = 0; start < numSamples; start += length)
        {
            length = juce::jmin (hostBlocks[next++ % hostBlocks.size()], numSamples - start);
            buffer.setSize (4, length, false, false, true);
            for (int i = 0; i < length; ++i)
            {
                for (int ch = 0; ch < 2; ++ch)
                    buffer.setSample (ch, i, main (ch, start + i));
                buffer.setSample (2, i, side (start + i));
                buffer.setSample (3, i, side (start + i));
            }
            if (playing)
            {
                head.info.setPpqPosition (playedSamples / rate * 2.0);
                playedSamples += length;
            }
            {
                const juce::ScopedLock sl (p.getCallbackLock());
                const RealtimeGuard guard (RealtimeGuard::allocationsOnly);
                p.processBlock (buffer, midi);
                if (heapCalls != nullptr)
                    *heapCalls += guard.heapCalls();
            }
            for (int ch = 0; ch < 2; ++ch)
                out.insert (out.end(), buffer.getReadPointer (ch), buffer.getReadPointer (ch) + length);
        }
        return out;
    }

    TestPlayHead head;
    PlexionAudioProcessor p;
    NodeBase* unit = nullptr;
    double playedSamples = 0.0;
    double rate;
    int block;
    std::vector<int> hostBlocks;
};

float silence (int, int) { return 0.0f; }
float silentSide (int) { return 0.0f; }

// Loud noise on every channel, different for each sample.
float noise (int ch, int n) { return juce::Random ((juce::int64) (n * 4 + ch + 1)).nextFloat() * 4.0f - 2.0f; }

class PrepareAgain : public ::testing::TestWithParam<Case>
{
};

TEST_P (PrepareAgain, SoundsAsAFreshlyPreparedBoard)
{
    const auto& c = GetParam();
    const auto prepares = preparesFor (c.again);
    Board played (c.kind, prepares.front().rate, prepares.front().block);

    for (size_t step = 1; step < prepares.size(); ++step)
    {
        const auto& again = prepares[step];
        SCOPED_TRACE (juce::String (prepares[step - 1].rate) + " Hz, " + juce::String (prepares[step - 1].block) +
                      " samples, then " + juce::String (again.rate) + " Hz, " + juce::String (again.block) + " samples");

        // Loud audio long enough to fill every delay line, loop and
        // reverberation, then the host prepares again.
        played.run (played.samples (3.5), noise, [] (int n) { return noise (2, n); });
        if (c.settlesFirst)
            played.run (played.samples (4.0), silence, silentSide);
        const long heapCalls = played.prepareAgain (again, c.again == Again::releaseThenPrepare);
        if (!again.builds)
        {
            EXPECT_EQ (heapCalls, 0) << "preparing again";
        }

        Board fresh (c.kind, again.rate, again.block);
        if (c.again == Again::hostBlocksVary)
            played.hostBlocks = fresh.hostBlocks = {1, 7, 8192, 300, 64, 4096, 13, 1000};

        // Silence in, silence out: nothing of the earlier audio is left.
        long processingHeapCalls = 0;
        // The response is long enough for Nimbrel's reversed loop (two
        // beats at 120 bpm) and its echoes to play the impulse back.
        const int silent = 1024, response = fresh.samples (4.0);
        const auto quiet = played.run (silent, silence, silentSide, true, &processingHeapCalls);
        const auto freshQuiet = fresh.run (silent, silence, silentSide, true);
        for (size_t i = 0; i < quiet.size(); ++i)
            ASSERT_EQ (quiet[i], 0.0f) << "sample " << i;
        EXPECT_EQ (quiet, freshQuiet);

        // An impulse over quiet noise (which keeps a compressor's detector
        // at work; the side chain carries steady noise) gives the fresh
        // board's response, sample for sample, while lazily cleared memory is
        // reached for the first time.
        const auto impulse = [] (int ch, int n) { return (n == 0 ? 1.0f : 0.0f) + 0.1f * noise (ch, n); };
        const auto side = [] (int n) { return 0.25f * noise (3, n); };
        const auto heard = played.run (response, impulse, side, true, &processingHeapCalls);
        const auto expected = fresh.run (response, impulse, side, true);
        ASSERT_EQ (heard.size(), expected.size());
        for (size_t i = 0; i < heard.size(); ++i)
            ASSERT_EQ (heard[i], expected[i]) << "sample " << i % (size_t) response << " of channel " << i / (size_t) response;
        EXPECT_EQ (processingHeapCalls, 0) << "processing after preparing again";
    }
}

std::vector<Case> everyKindEveryWay()
{
    std::vector<Case> cases;
    for (const auto& kind : unitKinds)
        for (auto again : {Again::sameBlock, Again::releaseThenPrepare, Again::smallerBlock, Again::largerBlock,
                           Again::hostBlocksVary, Again::otherRates})
            cases.push_back ({kind.name, again, juce::String (kind.name) == "EnvFollower"});
    return cases;
}

INSTANTIATE_TEST_SUITE_P (EveryKind, PrepareAgain, ::testing::ValuesIn (everyKindEveryWay()), caseName);
} // namespace

TEST (PrepareAgainFullBoard, SameRateAndWidthAllocateNothingWhateverTheHostDoesAroundIt)
{
    const auto boards = everyKindBoards();
    for (size_t b = 0; b < boards.size(); ++b)
    {
        SCOPED_TRACE ("board " + std::to_string (b + 1));
        PlexionAudioProcessor p;
        p.prepareToPlay (48000.0, 512);
        placeLayout (p, boards[b]);
        patchEveryOutput (p);
        runSilentBlocks (p, 4, 512);

        const RealtimeGuard guard (RealtimeGuard::allocationsOnly);
        p.prepareToPlay (48000.0, 512);
        p.releaseResources();
        p.prepareToPlay (48000.0, 512);
        p.prepareToPlay (48000.0, 64);
        p.prepareToPlay (48000.0, 512);
        EXPECT_EQ (guard.heapCalls(), 0);
    }
}

namespace
{
// A unit that notes, at each prepare, whether the base let it keep the memory
// it built for an earlier one.
struct MemoryProbe : NodeBase
{
    MemoryProbe() : NodeBase ("Gain", nullptr, {}, &GainNode::createDefaultState) {}

    void prepare (double rate, int block, int channels) override
    {
        NodeBase::prepare (rate, block, channels);
        kept = keepsMemory();
    }

    bool kept = false;
};
} // namespace

// What a kind may keep when it is prepared again: memory built for the same
// rate and channel count and for blocks at least as long. A kind that sizes a
// buffer by the block, or a line or coefficients by the rate, builds it only
// when told that it cannot keep it.
TEST (PrepareAgainRule, MemoryIsKeptOnlyForTheSameRateAndChannelsAndNoLongerBlocks)
{
    struct Settings
    {
        double rate;
        int block, channels;
    };
    struct Case
    {
        const char* what;
        std::vector<Settings> before;
        Settings now;
        bool kept;
    };
    const Case cases[] = {
        {"the first prepare", {}, {48000.0, 512, 2}, false},
        {"the same settings", {{48000.0, 512, 2}}, {48000.0, 512, 2}, true},
        {"a shorter block", {{48000.0, 512, 2}}, {48000.0, 64, 2}, true},
        {"the first block again after a shorter one", {{48000.0, 512, 2}, {48000.0, 64, 2}}, {48000.0, 512, 2}, true},
        {"a longer block", {{48000.0, 512, 2}}, {48000.0, 513, 2}, false},
        {"a longer block than the first, after a shorter one", {{48000.0, 512, 2}, {48000.0, 64, 2}}, {48000.0, 1024, 2}, false},
        {"a higher rate", {{48000.0, 512, 2}}, {96000.0, 512, 2}, false},
        {"a lower rate", {{96000.0, 512, 2}}, {48000.0, 512, 2}, false},
        {"the first rate again after another", {{44100.0, 512, 2}, {96000.0, 512, 2}}, {44100.0, 512, 2}, false},
        {"the rate built for, after another", {{44100.0, 512, 2}, {96000.0, 512, 2}}, {96000.0, 512, 2}, true},
        {"one channel instead of two", {{48000.0, 512, 2}}, {48000.0, 512, 1}, false},
        {"four channels, of which a unit takes two", {{48000.0, 512, 2}}, {48000.0, 512, 4}, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        MemoryProbe unit;
        for (const auto& s : c.before)
            unit.prepare (s.rate, s.block, s.channels);
        unit.prepare (c.now.rate, c.now.block, c.now.channels);
        EXPECT_EQ (unit.kept, c.kept);
    }
}
