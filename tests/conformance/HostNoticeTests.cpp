// How the plug-in tells a host of board changes, through the format wrappers:
// a host's own change made after a restore stands, and a host that takes its
// own lock in every parameter callback, and holds it around its saves and
// audio blocks, never deadlocks with the plug-in.

#include "../TryLockUntil.h"
#include "HostedFixture.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

using namespace conformance;

namespace
{
class HostNotices : public HostedTest
{
};

constexpr bool hasGainUnit = PLEXION_HAS_GAIN_UNIT != 0;

float paramValueIn (const juce::MemoryBlock& pluginState, const juce::String& id)
{
    if (auto root = juce::parseXML (readBinaryXml (pluginState)))
        for (auto* param : root->getChildWithTagNameIterator ("PARAM"))
            if (param->getStringAttribute ("id") == id)
                return (float) param->getDoubleAttribute ("value", -1.0);
    return -1.0f;
}

// The stored "p_value" of a parameter of the unit in a slot.
double unitValueIn (const juce::MemoryBlock& pluginState, int slot, const juce::String& parameter)
{
    if (auto root = juce::parseXML (readBinaryXml (pluginState)))
        if (auto* nodes = root->getChildByName ("nodes"))
            for (auto* unit : nodes->getChildIterator())
                if (unit->getIntAttribute ("node_slot", -1) == slot)
                    if (auto* params = unit->getChildByName ("params"))
                        if (auto* p = params->getChildByName (parameter))
                            return p->getDoubleAttribute ("p_value", -1.0);
    return -1.0;
}
} // namespace

INSTANTIATE_TEST_SUITE_P (Host, HostNotices, ::testing::Values (Format::vst3, Format::vst2), formatParamName);

// A host restores, sets a parameter, processes and saves without running its
// message loop in between (nothing obliges it to). The save and the sound
// after it hold the host's value. JUCE's plug-ins on Linux run a message
// thread of their own: values of the restore told from there would reach the
// host after the restore, as edits of its own, and JUCE's VST3 host applies
// such edits at its next flush (the start of a save), over its own change.
TEST_P (HostNotices, AHostsChangeMadeAfterARestoreStands)
{
    if (!hasGainUnit)
        GTEST_SKIP() << "needs the Gain unit";
    auto instance = instantiate (format());
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (44100.0, 256);
    BlockRunner runner (*instance);

    // A Gain in slot 0 at gain 1: host parameter "1" is its gain (0..2).
    const auto restored = wrapState (format(), makeBinaryXml (makeStateXml ({}, makeGainNodeXml (0, 0.0, 1.0, 0.0))));
    auto* gain = findParameter (format(), *instance, "1");
    ASSERT_NE (gain, nullptr);
    for (int round = 0; round < 5; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        instance->setStateInformation (restored.getData(), (int) restored.getSize());
        // Not a wait for a result: the plug-in's own threads get the time in
        // which late notices would reach the host, while the host's message
        // loop does not run. The right behaviour passes however short it is.
        juce::Thread::sleep (150);
        gain->setValueNotifyingHost (1.0f);
        runner.process (256);

        const auto saved = savePluginState (format(), *instance);
        EXPECT_FLOAT_EQ (paramValueIn (saved, "1"), 1.0f);
        EXPECT_DOUBLE_EQ (unitValueIn (saved, 0, "gain"), 2.0);
        runner.process (256);
        EXPECT_TRUE (runner.outputIsSoftClippedInput (2.0f));
        EXPECT_FLOAT_EQ (gain->getValue(), 1.0f);
    }
    instance->releaseResources();
}

namespace
{
// A host that takes its own lock in every parameter callback, the lock it
// holds around its saves and audio blocks: a callback inside its own block
// (where a VST2 plug-in tells it values) takes it again. A callback that
// cannot have it for a long time gives up and says so, instead of hanging the
// test.
struct LockingHostListener : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override
    {
        ++values;
        if (enter())
            lock.unlock();
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override
    {
        if (enter())
            lock.unlock();
    }
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override
    {
        if (enter())
            lock.unlock();
    }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override
    {
        if (enter())
            lock.unlock();
    }

    bool enter()
    {
        if (!tryLockUntil (lock, std::chrono::steady_clock::now() + std::chrono::seconds (20), waiting))
        {
            gaveUp = true;
            return false;
        }
        ++heard;
        return true;
    }

    std::recursive_mutex lock;
    std::atomic<bool> gaveUp {false};
    // Callbacks heard, values among them, and callbacks waiting for the lock
    // now.
    std::atomic<int> heard {0}, values {0}, waiting {0};
};

// Counts the plug-in's edits of the generic parameters a host hears of
// (JUCE's hosts tell their listeners of every edit and automation value).
struct EditCounter : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
    {
        if (watched.count (index) > 0)
            ++heard;
    }
    std::set<int> watched;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    std::atomic<int> heard {0};
};

// Runs blocks on a thread of its own, at about the pace of a host's audio
// callback, and counts them.
class AudioThread
{
public:
    explicit AudioThread (juce::AudioPluginInstance& instance)
        : thread (
              [this, &instance]
              {
                  juce::AudioBuffer<float> buffer (4, 256);
                  juce::MidiBuffer midi;
                  while (!stop.load())
                  {
                      buffer.clear();
                      instance.processBlock (buffer, midi);
                      ++blocks;
                      // A host's callback comes at the pace of the audio.
                      std::this_thread::sleep_for (std::chrono::milliseconds (5));
                  }
              })
    {
    }
    ~AudioThread()
    {
        stop = true;
        thread.join();
    }

    // Runs the host's message loop until the audio thread has processed
    // count more blocks.
    void pumpForBlocks (int count) const
    {
        const int target = blocks.load() + count;
        while (blocks.load() < target)
            pumpMessages (2);
    }

private:
    std::atomic<bool> stop {false};
    std::atomic<int> blocks {0};
    std::thread thread;
};
juce::MemoryBlock boardWithGains (double gain)
{
    return makeBinaryXml (
        makeStateXml ({{"100", 0.25f}}, makeGainNodeXml (0, 0.0, gain, 0.0) + makeGainNodeXml (10, 0.5, gain, 1.0)));
}

// Writes the host's two programs, first and second, as factory presets of the
// test's data folder.
::testing::AssertionResult writePrograms (const ScopedDataFolder& data, const juce::MemoryBlock& first,
                                          const juce::MemoryBlock& second)
{
    const auto factory =
        data.folder.getChildFile ("Korvane").getChildFile ("Plexion").getChildFile ("Presets").getChildFile ("Factory");
    if (factory.createDirectory() && factory.getChildFile ("a.pxpat").replaceWithData (first.getData(), first.getSize()) &&
        factory.getChildFile ("b.pxpat").replaceWithData (second.getData(), second.getSize()))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the programs could not be written into " << factory.getFullPathName();
}

int stressSeconds()
{
    const auto text = juce::SystemStats::getEnvironmentVariable ("PLEXION_HOST_LOCK_SECONDS", "3");
    return juce::jlimit (1, 3600, text.getIntValue());
}
} // namespace

// The host's threads hold its lock around blocks and saves while other
// threads restore two boards and change programs, and the host's message loop
// runs: nothing hangs (PLEXION_HOST_LOCK_SECONDS, 3 by default), and once the
// changes are over the host's values are the plug-in's.
TEST_P (HostNotices, AHostThatLocksInItsCallbacksNeverDeadlocks)
{
    const auto first = boardWithGains (2.0), second = boardWithGains (0.5);
    ASSERT_TRUE (writePrograms (data, first, second));

    auto instance = instantiate (format(), 44100.0, 256);
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (44100.0, 256);
    LockingHostListener host;
    instance->addListener (&host);

    const auto boards = std::array<juce::MemoryBlock, 2> {wrapState (format(), first), wrapState (format(), second)};
    std::atomic<bool> stop {false};
    std::atomic<int> blocks {0}, restores {0}, programs {0}, finished {0};
    int saves = 0;
    std::vector<std::thread> threads;
    threads.emplace_back (
        [&]
        {
            juce::AudioBuffer<float> buffer (4, 256);
            juce::MidiBuffer midi;
            while (!stop.load())
            {
                {
                    const std::lock_guard<std::recursive_mutex> hostLock (host.lock);
                    buffer.clear();
                    instance->processBlock (buffer, midi);
                    ++blocks;
                }
                // A host's callback leaves the lock between blocks; one that
                // took it again at once would starve the host's other
                // threads of it, whatever the plug-in does.
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
            ++finished;
        });
    threads.emplace_back (
        [&]
        {
            for (int i = 0; !stop.load(); ++i)
            {
                const auto& board = boards[(size_t) (i % 2)];
                instance->setStateInformation (board.getData(), (int) board.getSize());
                ++restores;
                std::this_thread::sleep_for (std::chrono::milliseconds (30));
            }
            ++finished;
        });
    threads.emplace_back (
        [&]
        {
            for (int i = 0; !stop.load(); ++i)
            {
                instance->setCurrentProgram (i % 2);
                ++programs;
                std::this_thread::sleep_for (std::chrono::milliseconds (34));
            }
            ++finished;
        });

    // The host saves on its message thread: JUCE's VST3 hosting takes the
    // message manager's lock around every save and restore, so a host that
    // held its own lock around a save on another thread would wait for the
    // message thread while that waited for it in a callback.
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) stressSeconds() * 1000;
    while (juce::Time::getMillisecondCounter() < end && !host.gaveUp.load())
    {
        {
            const std::lock_guard<std::recursive_mutex> hostLock (host.lock);
            juce::MemoryBlock saved;
            instance->getStateInformation (saved);
            ++saves;
        }
        pumpMessages (7);
    }
    stop = true;
    // A restore under way waits for the message manager's lock, which JUCE's
    // VST3 hosting takes: the message loop runs until every thread is done.
    while (finished.load() < (int) threads.size())
        pumpMessages (10);
    for (auto& t : threads)
        t.join();
    EXPECT_FALSE (host.gaveUp.load()) << "a callback waited 20 s for the host's lock: the plug-in waited for the host";
    EXPECT_GT (blocks.load(), 0);
    EXPECT_GT (saves, 0);
    EXPECT_GT (restores.load(), 0);
    EXPECT_GT (programs.load(), 0);

    // After one more program change, some blocks and the message loop, a
    // VST2 host's values are the plug-in's (a VST3 host hears of them as output
    // parameter changes, which JUCE's VST3 host hands only to its
    // controller).
    // (A host skips a change to the program it believes current.)
    const int last = 1 - instance->getCurrentProgram();
    instance->setCurrentProgram (last);
    {
        const AudioThread audio (*instance);
        audio.pumpForBlocks (16);
    }
    const auto saved = savePluginState (format(), *instance);
    pumpMessages (200);
    EXPECT_FLOAT_EQ (paramValueIn (saved, "1"), last == 0 ? 1.0f : 0.25f); // the gain of 2 or 0.5 in 0..2
    if (format() == Format::vst2)
        for (const char* id : {"0", "1", "2", "3", "4", "5", "100"})
        {
            auto* parameter = findParameter (format(), *instance, id);
            ASSERT_NE (parameter, nullptr);
            EXPECT_NEAR (parameter->getValue(), paramValueIn (saved, id), 1.0e-6f) << "parameter " << id;
        }
    instance->removeListener (&host);
    instance->releaseResources();
}

namespace
{
// Two programs with the same units and other values everywhere: Gains in
// slots 0 and 10 (host parameters 0..2 and 3..5).
struct ProgramValues
{
    double pan, gain;
};
constexpr ProgramValues programA {-0.5, 0.5}, programB {0.5, 1.5};

juce::MemoryBlock programBoard (ProgramValues v)
{
    return makeBinaryXml (makeStateXml ({}, makeGainNodeXml (0, v.pan, v.gain, 0.0) + makeGainNodeXml (10, v.pan, v.gain, 0.0)));
}

} // namespace

// A host changes programs, A then B a few milliseconds apart, from its message
// thread while the audio and its message loop run. The board, the save and
// the host end on B's values every time: the values the plug-in set for A
// never come back to it as the host's own change once B is loaded.
TEST_P (HostNotices, QuickProgramChangesEndOnTheLastProgram)
{
    if (!hasGainUnit)
        GTEST_SKIP() << "needs the Gain unit";
    ASSERT_TRUE (writePrograms (data, programBoard (programA), programBoard (programB)));

    auto instance = instantiate (format(), 44100.0, 256);
    ASSERT_NE (instance, nullptr);
    ASSERT_EQ (instance->getNumPrograms(), 2);
    instance->prepareToPlay (44100.0, 256);
    EditCounter edits;
    for (const char* id : {"0", "1", "2", "3", "4", "5"})
        if (auto* parameter = findParameter (format(), *instance, id))
            edits.watched.insert (parameter->getParameterIndex());
    instance->addListener (&edits);
    // The audio stops before the host takes the listener away and releases
    // the plug-in, as a host does.
    std::optional<AudioThread> runningAudio;
    const auto& audio = runningAudio.emplace (*instance);

    const int gapsMs[] = {0, 1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 100};
    for (int round = 0; round < 24; ++round)
    {
        const int gap = gapsMs[round % 12];
        SCOPED_TRACE ("round " + std::to_string (round) + ", gap " + std::to_string (gap) + " ms");
        instance->setCurrentProgram (0);
        if (gap > 0)
            pumpMessages (gap);
        instance->setCurrentProgram (1);
        // Time for the loads, and for whatever the host passes back at its
        // next blocks and flushes.
        audio.pumpForBlocks (16);
        const auto first = savePluginState (format(), *instance);
        audio.pumpForBlocks (16);
        const auto saved = savePluginState (format(), *instance);

        for (const int slot : {0, 10})
        {
            EXPECT_DOUBLE_EQ (unitValueIn (saved, slot, "pan"), programB.pan) << "slot " << slot;
            EXPECT_DOUBLE_EQ (unitValueIn (saved, slot, "gain"), programB.gain) << "slot " << slot;
        }
        for (const char* id : {"0", "1", "2", "3", "4", "5"})
        {
            EXPECT_FLOAT_EQ (paramValueIn (saved, id), paramValueIn (first, id)) << "parameter " << id;
            auto* parameter = findParameter (format(), *instance, id);
            ASSERT_NE (parameter, nullptr);
            // A VST2 host reads what it is told of at once. JUCE's VST3 host
            // hands the output parameter changes to its controller only, and
            // its parameter objects show them after a re-read.
            if (format() == Format::vst2)
                EXPECT_NEAR (parameter->getValue(), paramValueIn (saved, id), 1.0e-6f) << "host parameter " << id;
        }
        // A VST3 host passes every edit back to the processor as its own
        // change: no value the plug-in set itself goes to it as one.
        if (format() == Format::vst3)
            EXPECT_EQ (edits.heard.load(), 0);
        EXPECT_FLOAT_EQ (paramValueIn (saved, "0"), 0.75f); // pan 0.5 of -1..1
        EXPECT_FLOAT_EQ (paramValueIn (saved, "1"), 0.75f); // gain 1.5 of 0..2
        if (HasFailure())
            break;
    }
    runningAudio.reset();
    instance->removeListener (&edits);
    instance->releaseResources();
}

// A VST2 host saves on a thread of its own while it holds the lock its
// callbacks take, right after asking for two programs (the save loads the
// last one when it comes before the loader's thread). The save tells the host
// nothing itself, so it waits for no callback: it returns, and the program's
// values reach the host inside its next blocks, on its audio thread (the one
// thread of the host's a VST2 plug-in may call on its own on Linux), where
// the host holds its lock around the block and takes it again in the
// callback. Afterwards the host's values are the last program's. (A VST3
// build tells such values on the program loader's thread, which waits for no
// host lock.)
TEST (HostNoticesVst2, ASaveOnAHostsThreadWaitsForNoValueCallback)
{
    if (!hasGainUnit)
        GTEST_SKIP() << "needs the Gain unit";
    const ScopedDataFolder data;
    const auto first = boardWithGains (2.0), second = boardWithGains (0.5);
    ASSERT_TRUE (writePrograms (data, first, second));

    // The host outlives the instance: JUCE reads its list of listeners
    // unguarded while a value is told.
    LockingHostListener host;
    auto instance = instantiate (Format::vst2, 44100.0, 256);
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (44100.0, 256);
    instance->addListener (&host);

    std::atomic<bool> saved {false};
    std::thread hostThread (
        [&]
        {
            const std::lock_guard<std::recursive_mutex> hostLock (host.lock);
            instance->setCurrentProgram (1);
            instance->setCurrentProgram (0);
            juce::MemoryBlock state;
            instance->getStateInformation (state);
            saved = true;
        });
    while (!saved.load())
        pumpMessages (5);
    hostThread.join();
    EXPECT_EQ (host.values.load(), 0) << "the host heard of values outside its process call";

    // The host hears of the last program's values inside its blocks.
    auto* gain = findParameter (Format::vst2, *instance, "1");
    ASSERT_NE (gain, nullptr);
    {
        juce::AudioBuffer<float> buffer (4, 256);
        juce::MidiBuffer midi;
        const auto end = juce::Time::getMillisecondCounter() + 30000;
        while ((host.values.load() == 0 || gain->getValue() != 1.0f) && juce::Time::getMillisecondCounter() < end)
        {
            const std::lock_guard<std::recursive_mutex> hostLock (host.lock);
            buffer.clear();
            instance->processBlock (buffer, midi);
            pumpMessages (5);
        }
    }
    EXPECT_GT (host.values.load(), 0);
    EXPECT_FALSE (host.gaveUp.load()) << "a callback waited 20 s for the host's lock";
    const auto now = savePluginState (Format::vst2, *instance);
    EXPECT_FLOAT_EQ (paramValueIn (now, "1"), 1.0f); // the gain of 2 in 0..2
    for (const char* id : {"0", "1", "2", "100"})
    {
        auto* parameter = findParameter (Format::vst2, *instance, id);
        ASSERT_NE (parameter, nullptr);
        EXPECT_NEAR (parameter->getValue(), paramValueIn (now, id), 1.0e-6f) << "parameter " << id;
    }
    instance->releaseResources();
    instance.reset();
}

// A VST3 host that does not process (a suspended plug-in, a project loading)
// changes the program and then restores a project before its next block.
// That block hands the host the restored values, not the program's, and the
// host holds the restored values after it: JUCE's host passes its plug-in's
// output changes to the controller, which writes them into the processor
// while the transport stands, and would undo the restore with the program's
// values.
TEST (HostNoticesVst3, TheFirstBlockAfterARestoreCarriesTheRestoredValues)
{
    if (!hasGainUnit)
        GTEST_SKIP() << "needs the Gain unit";
    const ScopedDataFolder data;
    ASSERT_TRUE (writePrograms (data, boardWithGains (2.0), boardWithGains (0.5)));
    auto instance = instantiate (Format::vst3, 44100.0, 256);
    ASSERT_NE (instance, nullptr);
    ASSERT_EQ (instance->getNumPrograms(), 2);
    instance->prepareToPlay (44100.0, 256);
    BlockRunner runner (*instance);
    // The Gain's gain (of 0..2) once it stands in slot 0.
    auto* gainParameter = findParameter (Format::vst3, *instance, "1");
    ASSERT_NE (gainParameter, nullptr);

    const double restoredGains[] = {1.5, 0.25, 1.0};
    for (int round = 0; round < 6; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        instance->setCurrentProgram (round % 2);
        // Not a wait for a result: the plug-in's own threads get the time in
        // which they load the program and tell its values. The right
        // behaviour passes however short it is.
        juce::Thread::sleep (150);
        const double gain = restoredGains[round % 3];
        const auto restored = wrapState (Format::vst3, makeBinaryXml (makeStateXml ({}, makeGainNodeXml (0, 0.0, gain, 0.0))));
        instance->setStateInformation (restored.getData(), (int) restored.getSize());
        runner.process (256);
        // What the host holds once it has taken that block's changes (JUCE's
        // host hands them over on its message thread): the restored gain.
        pumpMessages (50);
        EXPECT_NEAR (gainParameter->getValue(), (float) (gain / 2.0), 1.0e-6f) << "the host holds another value";

        const auto saved = savePluginState (Format::vst3, *instance);
        EXPECT_DOUBLE_EQ (unitValueIn (saved, 0, "gain"), gain);
        EXPECT_FLOAT_EQ (paramValueIn (saved, "1"), (float) (gain / 2.0));
        runner.process (256);
        EXPECT_TRUE (runner.outputIsSoftClippedInput ((float) gain));
        if (HasFailure())
            break;
    }
    instance->releaseResources();
}
