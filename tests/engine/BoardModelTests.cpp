/*
 * Google Test cases for the board of PlexionAudioProcessor: units placed in numbered slots, host
 * parameters bound and renamed in slot order, jacks and the cables between them, and state saved
 * and reloaded. Most tests use the BoardTest fixture, which prepares a processor at 48 kHz with
 * 64-sample blocks. The fixture also attaches a RecordingListener whose log shows each "about" and
 * "changed" notice in order. Each placement, move or removal is expected to rebuild the board, so
 * tests re-read jacks and names afterwards and check that cables and values survive through the
 * units' value trees. NodeBase and NodeIO are also tested on their own for their defaults, helpers
 * and id handling.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "units/audio/GainNode.h"

using namespace StateKeys;

namespace
{
// Logs every board notice by name so a test can compare the whole sequence as one comma-joined
// string; onAboutToChange lets a test inspect the board at the moment listeners are told, before
// the change takes effect.
struct RecordingListener : PlexionAudioProcessor::Listener
{
    void nodesChanged() override { events.add ("changed"); }
    void nodesAboutToChange() override
    {
        events.add ("about");
        // The hook is optional; calling an empty std::function would throw std::bad_function_call,
        // hence the check.
        if (onAboutToChange)
            onAboutToChange();
    }
    juce::StringArray events;
    std::function<void()> onAboutToChange;
};

// Returns the host-facing name of a parameter, limited to 100 characters, which is plenty for
// names such as "slot11 - invert".
juce::String hostName (PlexionAudioProcessor& p, int index) { return p.getHostParameter (index)->getName (100); }

struct BoardTest : ::testing::Test
{
    PlexionAudioProcessor p;
    RecordingListener listener;
    void SetUp() override
    {
        p.prepareToPlay (48000.0, 64);
        // The listener is attached only after prepareToPlay, so the log starts with what the test
        // body itself triggers.
        p.setListener (&listener);
    }
    // p is declared before listener, so listener is destroyed first; detaching here keeps p from
    // holding a pointer to a destroyed listener while it is torn down.
    void TearDown() override { p.setListener (nullptr); }
};
} // namespace

TEST (NodeBaseTest, PlaceholderDefaults)
{
    // A NodeBase built from a name alone is a placeholder: no slot, no host binding, no feed and
    // no parameters, with 44100 Hz, 128-sample blocks and stereo as defaults.
    NodeBase dummy ("dummy");
    EXPECT_EQ (dummy.getSlot(), -1);
    EXPECT_TRUE (dummy.isPlaceholder());
    EXPECT_FALSE (dummy.isBound());
    EXPECT_EQ (dummy.getSampleRate(), 44100.0);
    EXPECT_EQ (dummy.getBlockSize(), 128);
    EXPECT_EQ (dummy.getNumChannels(), 2);
    EXPECT_EQ (dummy.getFirstHostParameter(), -1);
    EXPECT_EQ (dummy.getSignalFeed(), nullptr);
    EXPECT_EQ (dummy.getNumParameters(), 0);

    juce::AudioBuffer<float> main (2, 8), side (2, 8);
    main.clear();
    main.setSample (1, 3, 0.5f);
    juce::MidiBuffer midi;
    // A placeholder's process passes the audio through unchanged.
    dummy.process (main, side, midi);
    EXPECT_EQ (main.getSample (1, 3), 0.5f);

    // Asking for six channels still reports two, while asking for one switches the node to mono.
    dummy.prepare (96000.0, 32, 6);
    EXPECT_EQ (dummy.getNumChannels(), 2);
    dummy.prepare (96000.0, 32, 1);
    EXPECT_TRUE (dummy.isMono());
}

TEST (NodeBaseTest, ModulationHelpers)
{
    struct Case
    {
        float base, mod, min, max, depth, expected;
    };
    // The first two cases land exactly on the range's ends, 2 and 0. The third has min above max
    // and expects min, so the lower bound is applied last. The fourth stays inside the range.
    const Case cases[] = {{1.0f, 0.5f, 0.0f, 2.0f, 1.0f, 2.0f},
                          {1.0f, -1.0f, 0.0f, 2.0f, 0.5f, 0.0f},
                          {0.5f, 0.0f, 1.0f, 0.8f, 1.0f, 1.0f}, // min wins
                          {0.2f, 0.25f, -1.0f, 1.0f, 1.0f, 0.45f}};
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (NodeBase::modulatedValue (c.base, c.mod, c.min, c.max, c.depth), c.expected);

    // readJackSample yields silence for a missing jack at any index, and also for a record that
    // has no buffer.
    for (int i : {0, 1, 1000})
        EXPECT_EQ (NodeBase::readJackSample (i, nullptr), 0.0f);

    NodeIO noBuffer;
    EXPECT_EQ (NodeBase::readJackSample (0, &noBuffer), 0.0f);

    NodeBase dummy ("dummy");
    // A side chain counts as present only when the side buffer has both channels and samples; one
    // channel of one sample is enough, even though the main buffer is longer.
    juce::AudioBuffer<float> main (2, 4), none (0, 4), empty (2, 0), mono (1, 1);
    EXPECT_FALSE (dummy.hasSideChain (main, none));
    EXPECT_FALSE (dummy.hasSideChain (main, empty));
    EXPECT_TRUE (dummy.hasSideChain (main, mono));
}

TEST (NodeBaseTest, SetSlotRange)
{
    PlexionAudioProcessor p;
    auto* gain = placeUnit (p, "Gain", 0);
    // Slot 41 is accepted and written to the state tree; 42 and -1 are rejected, which leaves both
    // the getter and the tree at 41.
    gain->setSlot (41);
    EXPECT_EQ ((int) gain->getState()[nodeSlot], 41);
    gain->setSlot (42);
    gain->setSlot (-1);
    EXPECT_EQ (gain->getSlot(), 41);
    EXPECT_EQ ((int) gain->getState()[nodeSlot], 41);
}

TEST (NodeIOTest, IdTextRoundTrip)
{
    NodeIO record;
    EXPECT_EQ (record.getIdString(), juce::Uuid::null().toString());
    const auto id = createJackId();
    EXPECT_TRUE (isCanonicalJackId (id));
    record.setId (id);
    EXPECT_EQ (record.getIdString(), id);
    record.setId ("");
    EXPECT_EQ (record.getIdString(), juce::String::repeatedString ("0", 32));
    // setId normalises its text: braces and hyphens are dropped, letters lowered and the result
    // padded with zeros, so "{AB-cd}" reads back starting "abcd000".
    record.setId ("{AB-cd}");
    EXPECT_TRUE (record.getIdString().startsWith ("abcd000"));
}

TEST_F (BoardTest, CreatingUnitsRenamesHostParametersInSlotOrder)
{
    // Each Gain takes three consecutive host parameters, named with the 1-based slot: slot 0 gets
    // indices 0 to 2, slot 10 gets 3 to 5, and index 6 keeps its generic name.
    auto* a = placeUnit (p, "Gain", 0);
    auto* b = placeUnit (p, "Gain", 10);
    ASSERT_NE (a, nullptr);
    ASSERT_NE (b, nullptr);
    EXPECT_EQ (hostName (p, 0), "slot1 - pan");
    EXPECT_EQ (hostName (p, 3), "slot11 - pan");
    EXPECT_EQ (hostName (p, 5), "slot11 - invert");
    EXPECT_EQ (hostName (p, 6), "param 6");

    // Binding follows slot order, not creation order, so the LFO at slot 5 takes indices 3 to 5.
    // The slot-10 Gain shifts to 6 to 8, and its stored pId values are rewritten to match.
    auto* lfo = placeUnit (p, "LFO", 5);
    ASSERT_NE (lfo, nullptr);
    EXPECT_EQ (hostName (p, 3), "slot6 - waveform");
    EXPECT_EQ (hostName (p, 6), "slot11 - pan");
    EXPECT_EQ (b->getFirstHostParameter(), 6);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ ((int) b->getStateForSaving().getChildWithName (params).getChild (i)[pId], 6 + i);
    // The master bypass parameter sits at its own fixed index and is never renamed by rebinding.
    EXPECT_EQ (p.getHostParameter (masterBypassIndex)->getName (100), "master_bypass");

    // Three placements produce exactly three about/changed pairs, each notice pair in that order.
    EXPECT_EQ (listener.events.joinIntoString (","), "about,changed,about,changed,about,changed");
}

TEST_F (BoardTest, BindingCopiesRangeAndValue)
{
    auto* gain = placeUnit (p, "Gain", 0);
    // Binding copies each unit parameter's range onto its host parameter; pan's range of -1 to 1
    // puts its default at normalised 0.5.
    auto* pan = p.getHostParameter (0);
    EXPECT_EQ ((float) pan->minValue, -1.0f);
    EXPECT_EQ ((float) pan->maxValue, 1.0f);
    EXPECT_FLOAT_EQ (static_cast<juce::AudioProcessorParameter*> (pan)->getValue(), 0.5f);
    auto* g = p.getHostParameter (1);
    EXPECT_EQ ((float) g->maxValue, 2.0f);
    EXPECT_FLOAT_EQ (static_cast<juce::AudioProcessorParameter*> (g)->getValue(), 0.5f);
    EXPECT_TRUE (gain->isBound());

    // The host moves the parameter: the unit follows in its own range.
    setUnitParameter (*gain, 1, 1.5f);
    // The unit and its saved tree both hold the value in the unit's own range (1.5), not the
    // normalised host value.
    EXPECT_FLOAT_EQ (gain->getParameterValue (1), 1.5f);
    EXPECT_DOUBLE_EQ ((double) gain->getStateForSaving().getChildWithName (params).getChild (1)[pValue], 1.5);
}

TEST_F (BoardTest, MoveAndRemove)
{
    auto* gain = placeUnit (p, "Gain", 30);
    EXPECT_EQ (hostName (p, 0), "slot31 - pan");
    listener.events.clear();

    // A move re-slots the same object and leaves a placeholder behind, which getNodeInSlot reports
    // as nullptr. It also renames the unit's host parameters for the new slot, with one notice
    // pair.
    p.moveNode (30, 2);
    EXPECT_EQ (p.getNodeInSlot (2), gain);
    EXPECT_EQ (p.getNodeInSlot (30), nullptr);
    EXPECT_TRUE (p.getNodes()[30]->isPlaceholder());
    EXPECT_EQ (hostName (p, 0), "slot3 - pan");
    EXPECT_EQ (listener.events.joinIntoString (","), "about,changed");

    // Ignored: onto itself, from an empty slot, to an out-of-range slot.
    listener.events.clear();
    p.moveNode (2, 2);
    p.moveNode (7, 8);
    p.moveNode (2, 42);
    p.moveNode (2, -1);
    p.removeNode (9);
    p.removeNode (-1);
    p.removeNode (42);
    // Unknown kinds (numUnitKinds, -1) and slot 42 are refused as well, with no notice.
    p.createNode (numUnitKinds, 5);
    p.createNode (-1, 5);
    p.createNode (7, 42);
    EXPECT_TRUE (listener.events.isEmpty());
    EXPECT_EQ (p.getNodeInSlot (2), gain);

    // Removing the only unit blanks the display names of all generic host parameters.
    p.removeNode (2);
    EXPECT_EQ (p.getNodeInSlot (2), nullptr);
    EXPECT_EQ (listener.events.joinIntoString (","), "about,changed");
    for (int i = 0; i < numGenericParameters; ++i)
        ASSERT_EQ (p.getHostParameter (i)->getDisplayName(), "");
}

TEST_F (BoardTest, UnitsAreDeletedOnlyAfterTheListenerWasTold)
{
    // The unit's feed lives exactly as long as the unit (nobody else holds it).
    std::weak_ptr<const SignalFeed> feed = placeUnit (p, "Regulator", 4)->getSignalFeed();
    bool unitAliveAtNotice = false;
    // The hook runs inside nodesAboutToChange, so it records whether the unit, through its feed,
    // still exists when listeners are told.
    listener.onAboutToChange = [&] { unitAliveAtNotice = !feed.expired(); };

    p.removeNode (4);
    EXPECT_TRUE (unitAliveAtNotice);
    EXPECT_TRUE (feed.expired()) << "the unit was deleted";

    // Loading an empty board's saved state replaces the units the same way: the notice comes first
    // and the deletion after it.
    feed = placeUnit (p, "Regulator", 4)->getSignalFeed();
    unitAliveAtNotice = false;
    juce::MemoryBlock empty;
    PlexionAudioProcessor emptyBoard;
    emptyBoard.getStateInformation (empty);
    p.setStateInformation (empty.getData(), (int) empty.getSize());
    EXPECT_TRUE (unitAliveAtNotice);
    EXPECT_TRUE (feed.expired());
}

TEST_F (BoardTest, ClearNodes)
{
    placeUnit (p, "Gain", 0);
    placeUnit (p, "LFO", 3);
    listener.events.clear();
    // clearNodes empties every slot and the jack registry but does not rebind, so host names keep
    // their last values.
    p.clearNodes();
    for (int s = 0; s < numSlots; ++s)
        ASSERT_EQ (p.getNodeInSlot (s), nullptr);
    EXPECT_TRUE (p.getJacks().empty());
    EXPECT_EQ (hostName (p, 0), "slot1 - pan") << "names stay until the next rebuild";
}

TEST_F (BoardTest, JackRegistryAndPatching)
{
    auto* lfo = placeUnit (p, "LFO", 0);
    auto* gain = placeUnit (p, "Gain", 3);
    // The LFO and the Gain together register five jacks.
    EXPECT_EQ (p.getJacks().size(), 5u);

    auto* out = jackOf (p, *lfo, "normalRate");
    auto* in = jackOf (p, *gain, "pan"); // second input: moves "gain"
    ASSERT_NE (out, nullptr);
    ASSERT_NE (in, nullptr);
    EXPECT_EQ (out->getNode(), lfo);
    // The output jack owns a buffer; the input jack has none of its own.
    EXPECT_TRUE (out->hasBuffer());
    EXPECT_FALSE (in->hasBuffer());

    // Patching links both ends and stores the peer's id under iConnectedTo in each end's io tree.
    patchCable (*out, *in);
    EXPECT_EQ (in->getConnected(), out);
    EXPECT_EQ (out->getConnected(), in);
    EXPECT_EQ (gain->getInputJack (1), out);
    EXPECT_EQ (gain->getInputJack (0), nullptr);
    // These are ValueTree handles, so they keep seeing later changes to the units' state,
    // including after rebuilds.
    const auto gainIo = gain->getState().getChildWithName (io);
    const auto lfoIo = lfo->getState().getChildWithName (io);
    EXPECT_EQ (gainIo.getChildWithName ("pan")[iConnectedTo].toString(), out->getIdString());
    EXPECT_EQ (lfoIo.getChildWithName ("normalRate")[iConnectedTo].toString(), in->getIdString());

    // A rebuild relinks the cable from the trees.
    placeUnit (p, "Gain", 10);
    // Jack pointers are fetched again after the rebuild, and the cable is expected to be restored
    // from the stored ids.
    out = jackOf (p, *lfo, "normalRate");
    in = jackOf (p, *gain, "pan");
    EXPECT_EQ (in->getConnected(), out);
    EXPECT_EQ (gain->getInputJack (1), out);

    // Disconnecting from the input side clears both ends and writes "-1" into both trees.
    in->disconnect();
    EXPECT_EQ (in->getConnected(), nullptr);
    EXPECT_EQ (out->getConnected(), nullptr);
    EXPECT_EQ (gain->getInputJack (1), nullptr);
    EXPECT_EQ (gainIo.getChildWithName ("pan")[iConnectedTo].toString(), "-1");
    EXPECT_EQ (lfoIo.getChildWithName ("normalRate")[iConnectedTo].toString(), "-1");
    in->disconnect(); // a second time does nothing
}

TEST_F (BoardTest, DamagedPeersCountAsUnpatched)
{
    auto* gain = placeUnit (p, "Gain", 0);
    auto io = gain->getState().getChildWithName (StateKeys::io);

    // A cable to a record outside the registry, or to an id that names no jack.
    NodeIO stray;
    // A record that is not in the board's jack registry gives the input no source.
    jackOf (p, *gain, "gain")->connect (stray);
    EXPECT_EQ (gain->getInputJack (0), nullptr);

    // Each damaged text is written into the first io child, and a placement at slot 5 makes the
    // board re-resolve it; none may patch the input. Removing slot 5 restores the board for the
    // next text.
    for (auto text : {"not-an-id", "0123456789abcdef0123456789abcdef", "", "-1x"})
    {
        io.getChild (0).setProperty (iConnectedTo, text, nullptr);
        placeUnit (p, "Gain", 5); // any rebuild
        EXPECT_EQ (gain->getInputJack (0), nullptr) << text;
        p.removeNode (5);
    }

    // A peer that is another input exposes no buffer: still unpatched.
    io.getChild (0).setProperty (iConnectedTo, io.getChild (1)[iId], nullptr);
    // Slot 20 is empty, so this removal does nothing; the placement that follows supplies the
    // rebuild.
    p.removeNode (20);
    placeUnit (p, "Gain", 20);
    EXPECT_EQ (gain->getInputJack (0), nullptr);
}

// A unit removed with a cable still patched (only the editor unplugs first):
// the other end is unplugged too, so the next save holds no cable to a jack
// that is gone; a move keeps the cable.
TEST_F (BoardTest, RemovingAPatchedUnitUnplugsTheOtherEnd)
{
    auto* lfo = placeUnit (p, "LFO", 0);
    auto* sweep = placeUnit (p, "Sweep", 3);
    patchCable (*jackOf (p, *lfo, "normalRate"), *jackOf (p, *sweep, "cutoff"));
    const auto sweepIo = sweep->getState().getChildWithName (io);

    p.moveNode (0, 10);
    EXPECT_EQ (jackOf (p, *sweep, "cutoff")->getConnected(), jackOf (p, *lfo, "normalRate")) << "a move keeps the cable";

    p.removeNode (10);
    EXPECT_EQ (sweepIo.getChildWithName ("cutoff")[iConnectedTo].toString(), "-1");
    EXPECT_EQ (sweep->getInputJack (0), nullptr);

    // The same bytes once reloaded (the reader drops a cable to nothing).
    PlexionAudioProcessor fresh;
    fresh.prepareToPlay (48000.0, 64);
    // The board's own save is loaded into a fresh processor, and the re-save must match byte for
    // byte, so the reader keeps the unplugged "-1" as it is.
    fresh.setStateInformation (saveState (p).getData(), (int) saveState (p).getSize());
    EXPECT_EQ (saveState (fresh), saveState (p));
    const auto reloaded = fresh.getNodeInSlot (3)->getState().getChildWithName (io).getChildWithName ("cutoff");
    EXPECT_EQ (reloaded[iConnectedTo].toString(), "-1");
}

TEST_F (BoardTest, UnitParameterBeyondThreeHundredStaysUnbound)
{
    // A stored board may hold more parameters than there are generic host
    // parameters: the rest stay unbound and never reach "master_bypass".
    auto* first = placeUnit (p, "Gain", 0);
    // Appending 310 copies gives the slot-0 Gain 311 parameters. The rebuild caused by the second
    // Gain binds indices 0 to 299 and leaves parameter 300 with pId -1. The slot-5 Gain gets no
    // host parameter at all.
    auto paramsTree = first->getStateForSaving().getChildWithName (params);
    for (int i = 0; i < 310; ++i)
        paramsTree.appendChild (paramsTree.getChild (0).createCopy(), nullptr);
    placeUnit (p, "Gain", 5);
    EXPECT_EQ ((int) paramsTree.getChild (299)[pId], 299);
    EXPECT_EQ ((int) paramsTree.getChild (300)[pId], -1);
    EXPECT_EQ (p.getHostParameter (masterBypassIndex)->getName (100), "master_bypass");
    EXPECT_EQ (p.getNodeInSlot (5)->getStateForSaving().getChildWithName (params).getChild (0)[pId].toString(), "-1");
}

TEST_F (BoardTest, SetStateRebindsWithCurrentSlot)
{
    auto* gain = placeUnit (p, "Gain", 11);
    auto preset = GainNode::createDefaultState();
    // The preset claims slot 3 and sets the gain parameter to 2.0.
    preset.setProperty (nodeSlot, 3, nullptr);
    preset.getChildWithName (params).getChild (1).setProperty (pValue, 2.0, nullptr);
    gain->setState (preset, true);
    // setState rebinds from the unit's current slot 11, so names still say slot12 and the preset's
    // own slot is ignored.
    EXPECT_EQ (hostName (p, 1), "slot12 - gain");
    EXPECT_FLOAT_EQ (gain->getParameterValue (1), 2.0f) << "the unit hears its own rebinding";

    // A damaged preset value beyond the range reaches host and unit clamped.
    auto damaged = GainNode::createDefaultState();
    // Pan's stored 3.0 lies above its maximum of 1, so host and unit both see the maximum,
    // normalised 1.0.
    damaged.getChildWithName (params).getChild (0).setProperty (pValue, 3.0, nullptr);
    gain->setState (damaged, true);
    EXPECT_EQ (static_cast<juce::AudioProcessorParameter*> (p.getHostParameter (0))->getValue(), 1.0f);
    EXPECT_FLOAT_EQ (gain->getParameterValue (0), 1.0f);
}

TEST_F (BoardTest, EmptyParameterRangeDoesNotDivideByZero)
{
    auto* gain = placeUnit (p, "Gain", 0);
    // min and max of 0.5 make an empty range. The normalised value must come out as 0 rather than
    // a division by zero, and any host value maps back to 0.5.
    auto child = gain->getStateForSaving().getChildWithName (params).getChild (0);
    child.setProperty (pMin, 0.5, nullptr);
    child.setProperty (pMax, 0.5, nullptr);
    child.setProperty (pValue, 0.5, nullptr);
    placeUnit (p, "Gain", 9); // rebuild: rebinds with the empty range
    const auto value = static_cast<juce::AudioProcessorParameter*> (p.getHostParameter (0))->getValue();
    EXPECT_TRUE (std::isfinite (value));
    EXPECT_EQ (value, 0.0f);
    p.getHostParameter (0)->setValueNotifyingHost (0.7f);
    EXPECT_FLOAT_EQ (gain->getParameterValue (0), 0.5f);
}

namespace
{
// A unit that records every host parameter change it hears.
struct ListeningUnit : NodeBase
{
    // Built directly on NodeBase with Gain's default-state factory, so it has Gain's parameters
    // but only overrides the change callback, logging each host index it hears.
    explicit ListeningUnit (PlexionAudioProcessor* p) : NodeBase ("Gain", p, {}, &GainNode::createDefaultState) {}
    void parameterValueChanged (int hostIndex, float) override { heard.push_back (hostIndex); }
    std::vector<int> heard;
};

// A Gain tree with only the first of its parameters (a damaged unit preset).
juce::ValueTree gainTreeWithOneParameter()
{
    // Keeps only child 0 of params; removing index 1 repeatedly shifts the rest down until one is
    // left.
    auto tree = GainNode::createDefaultState();
    auto paramsTree = tree.getChildWithName (params);
    while (paramsTree.getNumChildren() > 1)
        paramsTree.removeChild (1, nullptr);
    return tree;
}
} // namespace

TEST_F (BoardTest, SetStateListensOnlyToWhatTheNewTreeNames)
{
    ListeningUnit unit (&p);
    // Binding from host index 40 places the parameters at 40 onward; listeners are attached in a
    // separate call.
    unit.bindHostParameters (40);
    unit.attachParameterListeners();

    // The one-parameter tree binds only index 40, and writing its value to the host triggers the
    // unit's own callback once.
    unit.setState (gainTreeWithOneParameter(), true);
    EXPECT_EQ (unit.heard, std::vector<int> {40}) << "hears its own rebinding";

    unit.heard.clear();
    for (int index : {40, 41, 42})
        p.getHostParameter (index)->setValueNotifyingHost (0.3f);
    EXPECT_EQ (unit.heard, std::vector<int> {40}) << "the old tree's other parameters are let go";

    unit.heard.clear();
    // With the flag false, setState causes no callback here; after release, no host change reaches
    // the unit.
    unit.setState (GainNode::createDefaultState(), false);
    unit.release();
    for (int index : {40, 41, 42})
        p.getHostParameter (index)->setValueNotifyingHost (0.6f);
    EXPECT_TRUE (unit.heard.empty()) << "released, it listens to nothing";
}

TEST_F (BoardTest, UnitRemovedAfterSetStateIsNeverCalledAgain)
{
    // Before the fix, host parameters 1 and 2 kept the removed unit as a
    // listener and the next rebuild called into freed memory (AddressSanitizer
    // reports it; without it this may pass by chance).
    auto* gain = placeUnit (p, "Gain", 0);
    gain->setState (gainTreeWithOneParameter(), true);
    p.removeNode (0);
    auto* next = placeUnit (p, "Gain", 0);
    ASSERT_NE (next, nullptr);
    // Host index 2 is the new unit's invert parameter; moving it to normalised 1.0 must reach the
    // new unit and set invert to 1.
    p.getHostParameter (2)->setValueNotifyingHost (1.0f);
    EXPECT_FLOAT_EQ (next->getParameterValue (GainNode::invert), 1.0f);
}

TEST_F (BoardTest, SetStateKeepsTheUnitsSlotJackIdsAndCables)
{
    auto* lfo = placeUnit (p, "LFO", 21);
    auto* gain = placeUnit (p, "Gain", 11);
    placeUnit (p, "Gain", 3);
    patchCable (*jackOf (p, *lfo, "normalRate"), *jackOf (p, *gain, "gain"));
    // Lists each jack as "id>peer id", so jack ids and cables compare in one step.
    const auto ids = [] (NodeBase& unit)
    {
        juce::StringArray result;
        const auto ioTree = unit.getState().getChildWithName (io);
        for (int i = 0; i < ioTree.getNumChildren(); ++i)
            result.add (ioTree.getChild (i)[iId].toString() + ">" + ioTree.getChild (i)[iConnectedTo].toString());
        return result;
    };
    // Collects pModId per parameter; these must stay equal to the jack ids that setState keeps.
    const auto modIds = [] (NodeBase& unit)
    {
        juce::StringArray result;
        const auto paramsTree = unit.getStateForSaving().getChildWithName (params);
        for (int i = 0; i < paramsTree.getNumChildren(); ++i)
            result.add (paramsTree.getChild (i)[pModId].toString());
        return result;
    };
    const auto before = ids (*gain);
    const auto modBefore = modIds (*gain);

    // A unit preset saved from slot 3, with its own jack ids and no cables.
    auto preset = GainNode::createDefaultState();
    preset.setProperty (nodeSlot, 3, nullptr);
    preset.getChildWithName (params).getChild (GainNode::gain).setProperty (pValue, 0.5, nullptr);
    // The preset brings its own slot and jack ids, yet the unit keeps slot 11, its jack ids, its
    // cable and its modulation ids.
    gain->setState (preset, true);

    EXPECT_EQ ((int) gain->getState()[nodeSlot], 11);
    EXPECT_EQ (ids (*gain), before);
    EXPECT_EQ (modIds (*gain), modBefore) << "the parameters follow their jacks' kept ids";

    // Saved and restored, the board is whole: three units, the cable, the value.
    juce::MemoryBlock saved;
    // The saved state must restore all three units, the gain value of 0.5 and the cable from the
    // slot-21 LFO into the slot-11 Gain's first input.
    p.getStateInformation (saved);
    PlexionAudioProcessor restored;
    restored.setStateInformation (saved.getData(), (int) saved.getSize());
    ASSERT_NE (restored.getNodeInSlot (3), nullptr);
    ASSERT_NE (restored.getNodeInSlot (21), nullptr);
    auto* restoredGain = restored.getNodeInSlot (11);
    ASSERT_NE (restoredGain, nullptr);
    EXPECT_FLOAT_EQ (restoredGain->getParameterValue (GainNode::gain), 0.5f);
    EXPECT_EQ (restoredGain->getInputJack (0), jackOf (restored, *restored.getNodeInSlot (21), "normalRate"));

    // One tree loaded into two units: each keeps its own ids.
    auto* other = p.getNodeInSlot (3);
    const auto shared = GainNode::createDefaultState();
    // Two units load copies of one tree, and each keeps its own jack ids, so the loaded ids are
    // never shared between them.
    other->setState (shared.createCopy(), true);
    gain->setState (shared.createCopy(), true);
    EXPECT_EQ (ids (*gain), before);
    EXPECT_FALSE (ids (*other).contains (before[0]));
}

TEST_F (BoardTest, HostParameterOfAMissingUnitParameterIsNone)
{
    auto* gain = placeUnit (p, "Gain", 5);
    placeUnit (p, "Gain", 0);
    // The slot-5 Gain binds after the slot-0 Gain's three parameters, so its parameter 0 is host
    // 3; indices outside its three parameters give nullptr.
    EXPECT_EQ (gain->getHostParameter (0), p.getHostParameter (3));
    for (int index : {3, 64, -1})
        EXPECT_EQ (gain->getHostParameter (index), nullptr) << index;
}
