// The audio path as hosts drive it: any rate, any block size, uneven and empty
// blocks, preparation cycles and parameter changes from other threads.

#include "HostedFixture.h"

#include <pluginterfaces/vst2.x/aeffectx.h>

#include <atomic>
#include <thread>

using namespace conformance;

namespace
{
class Audio : public HostedTest
{
};

constexpr double sampleRates[] {22050.0, 44100.0, 48000.0, 96000.0, 192000.0};
constexpr int blockSizes[] {1, 7, 64, 512, 4096};
} // namespace

TEST_P (Audio, EveryRateAndBlockSize)
{
    auto instance = instantiate (format());
    ASSERT_NE (instance, nullptr);
    juce::Random random (42);

    for (const auto rate : sampleRates)
    {
        for (const auto blockSize : blockSizes)
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, block size " + juce::String (blockSize));
            instance->prepareToPlay (rate, blockSize);
            BlockRunner runner (*instance, (juce::int64) rate + blockSize);

            // Full blocks, blocks that vary from call to call and empty
            // blocks. Both formats forbid more samples than announced (the
            // wrappers copy into buffers of that size): see
            // Vst2EntryPoints.BlocksLongerThanAnnounced for hosts that do.
            const int lengths[] {blockSize, 1 + random.nextInt (blockSize), 0, 1 + random.nextInt (blockSize), blockSize, 0, 1,
                                 blockSize};
            for (const auto length : lengths)
            {
                runner.process (length);
                ASSERT_TRUE (runner.outputIsFinite()) << "block of " << length;
                ASSERT_TRUE (runner.outputIsSoftClippedInput()) << "block of " << length;
            }
            instance->releaseResources();
        }
    }
}

TEST_P (Audio, RepeatedPrepareAndRelease)
{
    auto instance = instantiate (format());
    ASSERT_NE (instance, nullptr);

    for (int cycle = 0; cycle < 12; ++cycle)
    {
        const auto rate = sampleRates[cycle % 5];
        const auto blockSize = blockSizes[(cycle * 3) % 5];
        SCOPED_TRACE ("cycle " + juce::String (cycle));

        instance->prepareToPlay (rate, blockSize);
        if (cycle % 3 == 0) // a second preparation without a release in between
            instance->prepareToPlay (rate, blockSize);

        BlockRunner runner (*instance, cycle);
        for (int block = 0; block < 3; ++block)
        {
            runner.process (blockSize);
            ASSERT_TRUE (runner.outputIsSoftClippedInput());
        }

        instance->releaseResources();
        if (cycle % 4 == 1)
            instance->releaseResources();
    }
}

TEST_P (Audio, MasterBypassPassesTheBlockUntouched)
{
    auto instance = instantiate (format());
    ASSERT_NE (instance, nullptr);
    auto* bypass = findParameter (format(), *instance, "master_bypass");
    ASSERT_NE (bypass, nullptr);

    instance->prepareToPlay (44100.0, 256);
    BlockRunner runner (*instance);

    // The parameter moves in steps of 0.01; only values above 0.5 bypass.
    const std::pair<float, bool> cases[] {{1.0f, true}, {0.51f, true}, {0.5f, false}, {0.504f, false}, {0.0f, false}};
    for (const auto& [value, bypassed] : cases)
    {
        bypass->setValueNotifyingHost (value);
        pumpMessages (5);
        runner.process (256);
        if (bypassed)
            EXPECT_TRUE (runner.outputIsInput()) << "master_bypass " << value;
        else
            EXPECT_TRUE (runner.outputIsSoftClippedInput()) << "master_bypass " << value;
    }
}

TEST_P (Audio, ParametersChangedFromAnotherThreadWhileProcessing)
{
    auto instance = instantiate (format());
    ASSERT_NE (instance, nullptr);

    // With the "Gain" unit on the board, parameters "0" to "2" are its pan,
    // gain and invert; the others are unbound.
    const bool withUnit = PLEXION_HAS_GAIN_UNIT != 0;
    if (withUnit)
        restorePluginState (format(), *instance, makeBinaryXml (makeStateXml ({}, makeGainNodeXml (0, 0.0, 1.0, 0.0))));

    std::vector<juce::AudioProcessorParameter*> parameters;
    for (int i : {0, 1, 2, 3, 50, 150, 299})
        parameters.push_back (findParameter (format(), *instance, juce::String (i)));
    auto* bypass = findParameter (format(), *instance, "master_bypass");
    ASSERT_NE (bypass, nullptr);
    for (auto* p : parameters)
        ASSERT_NE (p, nullptr);

    instance->prepareToPlay (48000.0, 64);
    BlockRunner runner (*instance);

    std::atomic<bool> running {true};
    std::atomic<int> changes {0};
    std::thread automation (
        [&]
        {
            juce::Random random (3);
            while (running.load())
            {
                for (auto* p : parameters)
                    p->setValueNotifyingHost (random.nextFloat());
                bypass->setValueNotifyingHost (random.nextInt (4) == 0 ? 1.0f : 0.0f);
                ++changes;
                std::this_thread::yield();
            }
        });

    // Every block is processed as a whole with one bypass state: either it
    // comes back untouched or every sample went through the board and the
    // soft clip, which keeps it within +-2.
    int processedBlocks = 0;
    bool failed = false;
    // At least 400 ms, and on a loaded machine on until the automation has
    // made its changes and some blocks went through the board.
    const auto start = juce::Time::getMillisecondCounter();
    const auto goOn = [&]
    {
        const auto elapsed = juce::Time::getMillisecondCounter() - start;
        return elapsed < 400 || ((changes.load() <= 10 || processedBlocks == 0) && elapsed < 20000);
    };
    while (!failed && goOn())
    {
        runner.process (64);
        if (runner.outputIsInput())
            continue;
        ++processedBlocks;
        const auto result = withUnit ? runner.outputIsWithin (2.0f) : runner.outputIsSoftClippedInput();
        EXPECT_TRUE (result);
        failed = !result;
    }

    running = false;
    automation.join();
    EXPECT_GT (changes.load(), 10);
    EXPECT_GT (processedBlocks, 0);
    instance->releaseResources();
}

// Some VST2 hosts send more samples than they announced with effSetBlockSize.
// With separate input and output buffers the wrapper hands such a block on
// as it is, and the plug-in must cope.
TEST (Vst2EntryPoints, BlocksLongerThanAnnounced)
{
    auto instance = instantiate (Format::vst2);
    ASSERT_NE (instance, nullptr);
    primeVst2HostTime (*instance);
    auto* effect = static_cast<AEffect*> (instance->getPlatformSpecificData());

    constexpr int announced = 64;
    effect->dispatcher (effect, effMainsChanged, 0, 0, nullptr, 0.0f);
    effect->dispatcher (effect, effSetSampleRate, 0, 0, nullptr, 48000.0f);
    effect->dispatcher (effect, effSetBlockSize, 0, announced, nullptr, 0.0f);
    effect->dispatcher (effect, effMainsChanged, 0, 1, nullptr, 0.0f);

    juce::Random random (11);
    for (const int length : {announced, 200, 4099, announced + 1, 0, 3})
    {
        juce::AudioBuffer<float> in (4, juce::jmax (1, length)), out (2, juce::jmax (1, length));
        for (int ch = 0; ch < 4; ++ch)
            for (int i = 0; i < length; ++i)
                in.setSample (ch, i, random.nextFloat() * 8.0f - 4.0f);
        out.clear();

        effect->processReplacing (effect, const_cast<float**> (in.getArrayOfWritePointers()),
                                  const_cast<float**> (out.getArrayOfWritePointers()), length);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < length; ++i)
                ASSERT_NEAR (out.getSample (ch, i), softClip (in.getSample (ch, i)), 1.0e-6f)
                    << "block of " << length << ", channel " << ch << ", sample " << i;
    }
    effect->dispatcher (effect, effMainsChanged, 0, 0, nullptr, 0.0f);
}

INSTANTIATE_TEST_SUITE_P (Host, Audio, ::testing::Values (Format::vst3, Format::vst2), formatParamName);
