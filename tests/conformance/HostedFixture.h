#pragma once

#include <gtest/gtest.h>

#include "HostedPlugin.h"

namespace conformance
{
// One test per deliverable: every test of a suite that derives from this runs
// once on the VST3 bundle and once on the VST2 library.
class HostedTest : public ::testing::TestWithParam<Format>
{
protected:
    Format format() const { return GetParam(); }

    // Each test gets its own data folder, set before the plug-in is loaded.
    ScopedDataFolder data;
};

inline void PrintTo (Format format, std::ostream* os) { *os << formatName (format); }

inline std::string formatParamName (const ::testing::TestParamInfo<Format>& info) { return formatName (info.param); }

// A host's transport: playing at 120 bpm, advancing with every block.
struct HostPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (120.0);
        info.setIsPlaying (true);
        info.setTimeInSamples (samplePosition);
        info.setTimeInSeconds ((double) samplePosition / sampleRate);
        info.setPpqPosition ((double) samplePosition / sampleRate * 2.0);
        info.setPpqPositionOfLastBarStart (0.0);
        info.setTimeSignature (juce::AudioPlayHead::TimeSignature {4, 4});
        return info;
    }

    juce::int64 samplePosition = 0;
    double sampleRate = 44100.0;
};

// Drives a hosted instance block by block as a host's audio callback does:
// channels 0 and 1 carry the main input and receive the output, channels 2
// and 3 carry the side-chain.
class BlockRunner
{
public:
    explicit BlockRunner (juce::AudioPluginInstance& pluginInstance, juce::int64 seed = 1);

    // Fills a block with noise of the given peak (so that samples above 2
    // reach the soft clip), processes it and keeps input and output.
    void process (int numSamples, float peak = 4.0f);

    const juce::AudioBuffer<float>& input() const { return in; }
    const juce::AudioBuffer<float>& output() const { return out; }

    // Every main output sample equals the soft clip of its input sample after
    // the given gain (the empty board: gain 1), or per-channel gains.
    ::testing::AssertionResult outputIsSoftClippedInput (float gain = 1.0f) const
    {
        return outputIsSoftClippedInput (gain, gain);
    }
    ::testing::AssertionResult outputIsSoftClippedInput (float leftGain, float rightGain) const;
    // The block came back untouched (master bypass).
    ::testing::AssertionResult outputIsInput() const;
    ::testing::AssertionResult outputIsFinite() const;
    // Every main output sample is finite and within +-limit.
    ::testing::AssertionResult outputIsWithin (float limit) const;

    HostPlayHead playHead;

private:
    juce::AudioPluginInstance& instance;
    juce::Random random;
    juce::AudioBuffer<float> in, out;
    juce::MidiBuffer midi;
};

} // namespace conformance
