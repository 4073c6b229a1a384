// What a host learns when it scans and inserts the plug-in: identity, buses,
// the layouts it may set, the parameters.

#include "HostedFixture.h"

#include <pluginterfaces/vst2.x/aeffectx.h>

#include <set>

using namespace conformance;

namespace
{
class Identity : public HostedTest
{
};

const juce::String vst3Category ("Fx|Delay|Distortion|Dynamics|Filter|Modulation");
} // namespace

TEST_P (Identity, NameVendorVersionCategory)
{
    const auto description = describe (format());
    EXPECT_EQ (description.manufacturerName, "Korvane");
    EXPECT_FALSE (description.isInstrument);
    EXPECT_EQ (description.numInputChannels, 4); // main and side-chain, stereo
    EXPECT_EQ (description.numOutputChannels, 2);

    if (format() == Format::vst3)
    {
        EXPECT_EQ (description.name, "Plexion");
        EXPECT_EQ (description.version, PLEXION_EXPECTED_VERSION);
        EXPECT_EQ (description.category, vst3Category);
    }
    else
    {
        // VST2 hosts take the name from effGetEffectName; the version is the
        // wrapper's four-field number.
        EXPECT_EQ (description.descriptiveName, "Plexion");
        EXPECT_EQ (description.version, PLEXION_EXPECTED_VERSION ".0");
        EXPECT_EQ (description.category, "Effect");
    }

    auto instance = instantiate (format());
    ASSERT_NE (instance, nullptr);
    EXPECT_TRUE (instance->acceptsMidi());
    EXPECT_FALSE (instance->producesMidi());
    EXPECT_EQ (instance->getTailLengthSeconds(), 0.0);
    EXPECT_TRUE (instance->hasEditor());
}

TEST_P (Identity, Buses)
{
    auto instance = instantiate (format());
    ASSERT_NE (instance, nullptr);

    ASSERT_EQ (instance->getBusCount (true), 2);
    ASSERT_EQ (instance->getBusCount (false), 1);
    for (auto [isInput, index] : {std::pair {true, 0}, {true, 1}, {false, 0}})
    {
        const auto* bus = instance->getBus (isInput, index);
        EXPECT_EQ (bus->getCurrentLayout(), juce::AudioChannelSet::stereo()) << bus->getName();
        EXPECT_TRUE (bus->isEnabled()) << bus->getName();
    }

    if (format() == Format::vst3)
    {
        EXPECT_EQ (instance->getBus (true, 0)->getName(), "Input");
        EXPECT_EQ (instance->getBus (true, 1)->getName(), "Sidechain");
        EXPECT_EQ (instance->getBus (false, 0)->getName(), "Output");
    }
    else
    {
        // VST2 has no buses: the names reach the host as pin labels, and
        // each pair of pins is a stereo pair.
        const juce::StringArray inputs {"Input L", "Input R", "Sidechain L", "Sidechain R"};
        for (int ch = 0; ch < 4; ++ch)
            EXPECT_EQ (instance->getInputChannelName (ch), inputs[ch]);
        EXPECT_EQ (instance->getOutputChannelName (0), "Output L");
        EXPECT_EQ (instance->getOutputChannelName (1), "Output R");
        EXPECT_TRUE (instance->isInputChannelStereoPair (0));
        EXPECT_TRUE (instance->isInputChannelStereoPair (2));
        EXPECT_TRUE (instance->isOutputChannelStereoPair (0));
    }
}

namespace
{
using Set = juce::AudioChannelSet;

struct LayoutCase
{
    Set mainIn, mainOut, side;
    bool accepted;
};

// The layout rule: main input mono, stereo or off; main output at most two
// channels; the side-chain is never examined.
const LayoutCase layoutCases[] {
    {Set::stereo(), Set::stereo(), Set::stereo(), true},
    {Set::mono(), Set::stereo(), Set::stereo(), true},
    {Set::mono(), Set::mono(), Set::stereo(), true},
    {Set::stereo(), Set::mono(), Set::stereo(), true},
    {Set::disabled(), Set::stereo(), Set::stereo(), true},
    {Set::stereo(), Set::stereo(), Set::mono(), true},
    {Set::stereo(), Set::stereo(), Set::disabled(), true},
    {Set::stereo(), Set::stereo(), Set::quadraphonic(), true},
    {Set::mono(), Set::mono(), Set::disabled(), true},
    {Set::createLCR(), Set::stereo(), Set::stereo(), false},
    {Set::stereo(), Set::createLCR(), Set::stereo(), false},
    {Set::quadraphonic(), Set::stereo(), Set::stereo(), false},
    {Set::stereo(), Set::quadraphonic(), Set::stereo(), false},
};

juce::String describeLayout (const LayoutCase& c)
{
    return c.mainIn.getDescription() + " / " + c.mainOut.getDescription() + " / side " + c.side.getDescription();
}

// A VST2 speaker arrangement, sized as the shim sizes it.
VstSpeakerArrangement makeArrangement (const Set& set)
{
    VstSpeakerArrangement arrangement {};
    arrangement.numChannels = set.size();
    arrangement.type = set.isDisabled()       ? kSpeakerArrEmpty
                       : set == Set::mono()   ? kSpeakerArrMono
                       : set == Set::stereo() ? kSpeakerArrStereo
                                              : kSpeakerArrUserDefined;
    for (int i = 0; i < juce::jmin (8, set.size()); ++i)
        arrangement.speakers[i].type = i == 0 ? (set.size() == 1 ? kSpeakerM : kSpeakerL) : kSpeakerR;
    return arrangement;
}

// Asks the VST2 plug-in for main input and output arrangements, as a host
// does with effSetSpeakerArrangement; the side-chain is out of VST2's reach.
bool vst2AcceptsArrangement (juce::AudioPluginInstance& instance, const Set& in, const Set& out)
{
    auto* effect = static_cast<AEffect*> (instance.getPlatformSpecificData());
    auto inArrangement = makeArrangement (in);
    auto outArrangement = makeArrangement (out);
    return effect->dispatcher (effect, effSetSpeakerArrangement, 0, (t_fstPtrInt) &inArrangement, &outArrangement, 0.0f) == 1;
}
} // namespace

TEST_P (Identity, LayoutRuleThroughTheWrapper)
{
    auto instance = instantiate (format());
    ASSERT_NE (instance, nullptr);

    for (const auto& c : layoutCases)
    {
        if (format() == Format::vst3)
        {
            juce::AudioProcessor::BusesLayout layout;
            layout.inputBuses.add (c.mainIn);
            layout.inputBuses.add (c.side);
            layout.outputBuses.add (c.mainOut);
            EXPECT_EQ (instance->checkBusesLayoutSupported (layout), c.accepted) << describeLayout (c);
        }
        else if (c.side == Set::stereo())
        {
            EXPECT_EQ (vst2AcceptsArrangement (*instance, c.mainIn, c.mainOut), c.accepted) << describeLayout (c);
        }
    }

    if (format() == Format::vst2)
        ASSERT_TRUE (vst2AcceptsArrangement (*instance, Set::stereo(), Set::stereo()));

    // Asking changes nothing: the instance still processes its default layout.
    instance->prepareToPlay (44100.0, 256);
    BlockRunner runner (*instance);
    runner.process (256);
    EXPECT_TRUE (runner.outputIsSoftClippedInput());
}

TEST_P (Identity, MonoInputFeedsBothOutputs)
{
    auto instance = instantiate (format());
    ASSERT_NE (instance, nullptr);

    constexpr int blockSize = 128;
    juce::Random random (7);
    std::vector<float> mono (blockSize), side (blockSize), left (blockSize), right (blockSize);
    const auto expectBothOutputsClipMono = [&] (const float* out0, const float* out1)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            ASSERT_NEAR (out0[i], softClip (mono[(size_t) i]), 1.0e-6f) << "sample " << i;
            ASSERT_NEAR (out1[i], softClip (mono[(size_t) i]), 1.0e-6f) << "sample " << i;
        }
    };

    if (format() == Format::vst3)
    {
        // A mono bus with the side-chain on or off: a host that connects
        // nothing to the side-chain asks for no channels there (Ardour does
        // for a mono track).
        const std::pair<Set, Set> layouts[] = {{Set::mono(), Set::stereo()}, {Set::mono(), Set::disabled()}};
        for (const auto& [one, sideSet] : layouts)
        {
            SCOPED_TRACE (one.getDescription() + " / side " + sideSet.getDescription());
            auto layout = instance->getBusesLayout();
            layout.getChannelSet (true, 0) = one;
            layout.getChannelSet (true, 1) = sideSet;
            ASSERT_TRUE (instance->setBusesLayout (layout));
            ASSERT_EQ (instance->getChannelCountOfBus (true, 0), 1);
            instance->prepareToPlay (48000.0, blockSize);

            for (int block = 0; block < 4; ++block)
            {
                // Host buffer: mono main, then the side-chain's channels;
                // outputs 0 and 1.
                juce::AudioBuffer<float> buffer (juce::jmax (2, 1 + sideSet.size()), blockSize);
                for (int i = 0; i < blockSize; ++i)
                {
                    mono[(size_t) i] = random.nextFloat() * 8.0f - 4.0f;
                    buffer.setSample (0, i, mono[(size_t) i]);
                    for (int ch = 1; ch < buffer.getNumChannels(); ++ch)
                        buffer.setSample (ch, i, random.nextFloat());
                }
                juce::MidiBuffer midi;
                instance->processBlock (buffer, midi);
                expectBothOutputsClipMono (buffer.getReadPointer (0), buffer.getReadPointer (1));
            }
            instance->releaseResources();
        }
        return;
    }

    // VST2: the host sets the arrangement and then drives the plug-in's
    // entry points with the new pin count, as VST2 hosts do.
    primeVst2HostTime (*instance);
    auto* effect = static_cast<AEffect*> (instance->getPlatformSpecificData());
    effect->dispatcher (effect, effMainsChanged, 0, 0, nullptr, 0.0f);
    ASSERT_TRUE (vst2AcceptsArrangement (*instance, Set::mono(), Set::stereo()));
    // The wrapper keeps announcing its widest pin count; the plug-in reads
    // the first three pins (mono main, side-chain pair).
    ASSERT_EQ (effect->numInputs, 4);
    ASSERT_EQ (effect->numOutputs, 2);
    effect->dispatcher (effect, effSetSampleRate, 0, 0, nullptr, 48000.0f);
    effect->dispatcher (effect, effSetBlockSize, 0, blockSize, nullptr, 0.0f);
    effect->dispatcher (effect, effMainsChanged, 0, 1, nullptr, 0.0f);

    for (int block = 0; block < 4; ++block)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            mono[(size_t) i] = random.nextFloat() * 8.0f - 4.0f;
            side[(size_t) i] = random.nextFloat();
        }
        float* inputs[] {mono.data(), side.data(), side.data(), side.data()};
        float* outputs[] {left.data(), right.data()};
        effect->processReplacing (effect, inputs, outputs, blockSize);
        expectBothOutputsClipMono (left.data(), right.data());
    }
    effect->dispatcher (effect, effMainsChanged, 0, 0, nullptr, 0.0f);
}

TEST_P (Identity, ParametersByIdAndName)
{
    auto instance = instantiate (format());
    ASSERT_NE (instance, nullptr);

    std::set<juce::AudioProcessorParameter*> ours;
    for (int i = 0; i <= 300; ++i)
    {
        const auto id = i < 300 ? juce::String (i) : juce::String ("master_bypass");
        auto* parameter = findParameter (format(), *instance, id);
        ASSERT_NE (parameter, nullptr) << "parameter " << id;
        EXPECT_TRUE (ours.insert (parameter).second) << "parameter " << id << " found twice";

        EXPECT_EQ (parameter->getName (100), i < 300 ? "param " + id : id) << "parameter " << id;
        EXPECT_EQ (parameter->getValue(), 0.0f) << "parameter " << id;
        EXPECT_EQ (parameter->getDefaultValue(), 0.0f) << "parameter " << id;
        EXPECT_TRUE (parameter->isAutomatable()) << "parameter " << id;
    }

    // "master_bypass" is the host's bypass switch (VST3 flags it; the VST2
    // host interface has no such flag), so the wrapper adds none of its own.
    if (format() == Format::vst3)
        EXPECT_EQ (instance->getBypassParameter(), findParameter (format(), *instance, "master_bypass"));

    // Whatever else the host sees belongs to the format wrapper: VST3 adds
    // a program parameter when there are programs; its MIDI controller
    // stand-ins cannot be automated. Every parameter has a title.
    for (auto* parameter : instance->getParameters())
    {
        EXPECT_FALSE (parameter->getName (128).isEmpty()) << "parameter " << parameter->getParameterIndex();
        if (ours.count (parameter) != 0)
            continue;
        ASSERT_EQ (format(), Format::vst3) << "unexpected VST2 parameter " << parameter->getName (100);
        const auto name = parameter->getName (100);
        if (name == "Program")
            continue;
        EXPECT_TRUE (name.startsWith ("MIDI CC ")) << name;
        EXPECT_FALSE (parameter->isAutomatable()) << name;
    }
}

INSTANTIATE_TEST_SUITE_P (Host, Identity, ::testing::Values (Format::vst3, Format::vst2), formatParamName);
