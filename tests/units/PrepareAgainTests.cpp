// A host that prepares the processor again at the rate and width it already
// has (on its audio thread, around a suspend, after a session load) gets
// units that keep their memory and sound as freshly prepared ones do.

#include <gtest/gtest.h>

#include "RealtimeGuard.h"
#include "TestSupport.h"

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace
{
constexpr double rate = 48000.0;

// How the host prepares again after the earlier audio.
enum class Again
{
    sameBlock, // prepareToPlay with the same block size
    releaseThenPrepare, // releaseResources, then prepareToPlay
    smallerBlock, // prepareToPlay with half the block size
    hostBlocksVary // the same block size (8192), then host blocks of 1 to 8192 samples
};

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
    static const char* const names[] = {"SameBlock", "ReleaseThenPrepare", "SmallerBlock", "HostBlocksVary"};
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
    Board (const char* kind, int blockSize) : block (blockSize), hostBlocks {blockSize}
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
    }

    ~Board() { p.setPlayHead (nullptr); }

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

TEST_P (PrepareAgain, SoundsAsAFreshlyPreparedBoardAndAllocatesNothing)
{
    const auto& c = GetParam();
    const int block = c.again == Again::hostBlocksVary ? 8192 : 256;
    const int earlierBlock = c.again == Again::smallerBlock ? 2 * block : block;
    const std::vector<int> hostBlocks =
        c.again == Again::hostBlocksVary ? std::vector<int> {1, 7, 8192, 300, 64, 4096, 13, 1000} : std::vector<int> {block};
    const int earlier = (int) (3.5 * rate), silent = 1024, response = (int) (1.5 * rate);

    // A board that played loud audio (long enough to fill every delay line,
    // loop and reverberation), then is prepared again.
    Board played (c.kind, earlierBlock);
    played.run (earlier, noise, [] (int n) { return noise (2, n); });
    if (c.settlesFirst)
        played.run (4 * (int) rate, silence, silentSide);

    long heapCalls = 0;
    {
        const RealtimeGuard guard (RealtimeGuard::allocationsOnly);
        if (c.again == Again::releaseThenPrepare)
            played.p.releaseResources();
        played.p.prepareToPlay (rate, block);
        heapCalls = guard.heapCalls();
    }
    EXPECT_EQ (heapCalls, 0) << "preparing again";
    played.block = block;
    played.hostBlocks = hostBlocks;

    Board fresh (c.kind, block);
    fresh.hostBlocks = hostBlocks;

    // Silence in, silence out: nothing of the earlier audio is left.
    long processingHeapCalls = 0;
    const auto quiet = played.run (silent, silence, silentSide, true, &processingHeapCalls);
    const auto freshQuiet = fresh.run (silent, silence, silentSide, true);
    for (size_t i = 0; i < quiet.size(); ++i)
        ASSERT_EQ (quiet[i], 0.0f) << "sample " << i;
    EXPECT_EQ (quiet, freshQuiet);

    // An impulse (the side chain carries steady noise) gives the fresh
    // board's response, sample for sample, while lazily cleared memory is
    // reached for the first time.
    const auto impulse = [] (int, int n) { return n == 0 ? 1.0f : 0.0f; };
    const auto side = [] (int n) { return 0.25f * noise (3, n); };
    const auto heard = played.run (response, impulse, side, true, &processingHeapCalls);
    const auto expected = fresh.run (response, impulse, side, true);
    ASSERT_EQ (heard.size(), expected.size());
    for (size_t i = 0; i < heard.size(); ++i)
        ASSERT_EQ (heard[i], expected[i]) << "sample " << i % (size_t) response << " of channel " << i / (size_t) response;
    EXPECT_EQ (processingHeapCalls, 0) << "processing after preparing again";
}

std::vector<Case> everyKindEveryWay()
{
    std::vector<Case> cases;
    for (const auto& kind : unitKinds)
        for (auto again : {Again::sameBlock, Again::releaseThenPrepare, Again::smallerBlock, Again::hostBlocksVary})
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
