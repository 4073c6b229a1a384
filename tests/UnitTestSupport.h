#pragma once

#include <gtest/gtest.h>

#include "RealtimeGuard.h"
#include "TestSupport.h"

#include <cmath>
#include <complex>
#include <initializer_list>
#include <utility>
#include <vector>

// Writes a unit's stored parameter value straight into its tree.
inline void setStoredValue (NodeBase& unit, int index, double value)
{
    unit.getStateForSaving()
        .getChildWithName (StateKeys::params)
        .getChild (index)
        .setProperty (StateKeys::pValue, value, nullptr);
}

// Runs total samples through the unit in blocks of at most blockLength (the
// last one shorter). Main channel ch carries main (ch, n) and side-chain
// channel ch side (ch, n), n counting from 0; with no side-chain channels the
// side-chain buffer is empty. Returns the output of every main channel.
template <typename Main, typename Side>
std::vector<std::vector<float>> renderInBlocks (NodeBase& unit, int total, int blockLength, int channels, const Main& main,
                                                int sideChannels, const Side& side)
{
    std::vector<std::vector<float>> out ((size_t) channels);
    juce::AudioBuffer<float> block (channels, blockLength), sideChain (sideChannels, sideChannels > 0 ? blockLength : 0);
    juce::MidiBuffer midi;
    for (int start = 0; start < total; start += blockLength)
    {
        const int length = juce::jmin (blockLength, total - start);
        block.setSize (channels, length, false, false, true);
        if (sideChannels > 0)
            sideChain.setSize (sideChannels, length, false, false, true);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < length; ++i)
                block.setSample (ch, i, main (ch, start + i));
        for (int ch = 0; ch < sideChannels; ++ch)
            for (int i = 0; i < length; ++i)
                sideChain.setSample (ch, i, side (ch, start + i));
        unit.process (block, sideChain, midi);
        for (int ch = 0; ch < channels; ++ch)
            out[(size_t) ch].insert (out[(size_t) ch].end(), block.getReadPointer (ch), block.getReadPointer (ch) + length);
    }
    return out;
}

// A unit on its own, without a processor: stored values are set before it is
// prepared (for two channels), and signals run through it block by block.
template <typename Node> struct StoredValueUnit
{
    StoredValueUnit (std::initializer_list<std::pair<int, double>> values, double sampleRate = 48000.0, int blockSize = 480)
        : node (nullptr, {}), rate (sampleRate), block (blockSize)
    {
        for (const auto& [index, value] : values)
            setStoredValue (node, index, value);
        node.prepare (rate, block, 2);
    }

    // Runs `blocks` blocks: every main channel carries main (n) and every
    // side-chain channel side (n), n the sample index, which goes on from
    // where the previous run stopped. Returns channel 0 of the last `keep`
    // blocks of the output.
    template <typename Main, typename Side>
    std::vector<float> runBlocks (Main main, Side side, int blocks, int keep, int channels, int sideChannels)
    {
        const int first = position;
        const auto out = renderInBlocks (
            node, blocks * block, block, channels, [&] (int, int n) { return main (first + n); }, sideChannels,
            [&] (int, int n) { return side (first + n); });
        position += blocks * block;
        const auto kept = (size_t) (juce::jlimit (0, blocks, keep) * block);
        return {out[0].end() - (std::ptrdiff_t) kept, out[0].end()};
    }

    // The same with a silent stereo side-chain.
    template <typename Signal> std::vector<float> run (Signal signal, int blocks, int keep, int channels = 2)
    {
        return runBlocks (
            signal, [] (int) { return 0.0f; }, blocks, keep, channels, 2);
    }

    Node node;
    double rate;
    int block;
    int position = 0;
};

// Runs each channel's signal through the unit in blocks of at most blockSize
// samples, without a side-chain; returns the outputs.
inline std::vector<std::vector<float>> runInBlocks (NodeBase& unit, const std::vector<std::vector<float>>& signal, int blockSize)
{
    return renderInBlocks (
        unit, (int) signal[0].size(), blockSize, (int) signal.size(),
        [&] (int ch, int n) { return signal[(size_t) ch][(size_t) n]; }, 0, [] (int, int) { return 0.0f; });
}

// A processor with one unit placed in slot 0 and bound to host parameters, so
// that parameter changes take the host's path.
struct PlacedUnit
{
    PlacedUnit (int typeIndex, double sampleRate = 48000.0, int blockSize = 512)
    {
        processor.prepareToPlay (sampleRate, blockSize);
        processor.createNode (typeIndex, 0);
        unit = processor.getNodeInSlot (0);
    }

    int hostIndexOf (int parameter) const
    {
        return (int) unit->getStateForSaving().getChildWithName ("params").getChild (parameter)["p_id"];
    }

    float normalised (int parameter, float value) const { return normalisedParameterValue (*unit, parameter, value); }

    // Changes a unit parameter as host automation does.
    void set (int parameter, float value) { setUnitParameter (*unit, parameter, value); }

    // An automation step as the host delivers it: through the host
    // parameter's own path (JUCE's listener list, then the unit's callback).
    // Looked up beforehand: naming tree keys by text takes the string pool's lock.
    struct Automation
    {
        PXAudioParameterFloat* parameter;
        float normalisedValue;
        void operator()() const { parameter->setValueNotifyingHost (normalisedValue); }
    };

    Automation automation (int parameter, float value) const
    {
        return {unit->getHostParameter (parameter), normalised (parameter, value)};
    }

    // Delivers an automation step as the host does on the audio thread, then
    // runs process (a callable). Neither may allocate, nor take a lock beyond
    // the ones JUCE's parameter path takes itself (counted on a host parameter
    // no unit listens to).
    template <typename Process> void expectRealtimeAutomation (int parameter, float value, Process&& process)
    {
        const auto step = automation (parameter, value);
        auto* unbound = processor.getHostParameter (numGenericParameters - 1);
        long frameworkLocks = 0;
        {
            RealtimeGuard guard;
            // A new value: JUCE's listeners of an unchanged value return early.
            unbound->setValueNotifyingHost (static_cast<juce::AudioProcessorParameter*> (unbound)->getValue() > 0.5f ? 0.25f
                                                                                                                     : 0.75f);
            frameworkLocks = guard.lockCalls();
            EXPECT_EQ (guard.heapCalls(), 0);
        }
        RealtimeGuard guard;
        step();
        process();
        EXPECT_EQ (guard.heapCalls(), 0) << parameter;
        EXPECT_LE (guard.lockCalls(), frameworkLocks) << parameter;
    }

    template <typename Unit> Unit& as() { return *dynamic_cast<Unit*> (unit); }

    TempDataFolder data;
    PlexionAudioProcessor processor;
    NodeBase* unit = nullptr;
};

// One block through a unit on its own, with stereo main and side-chain.
struct BlockRunner
{
    explicit BlockRunner (int numSamples, int numChannels = 2) : main (numChannels, numSamples), side (2, numSamples)
    {
        main.clear();
        side.clear();
    }

    void run (NodeBase& unit) { unit.process (main, side, midi); }

    juce::AudioBuffer<float> main, side;
    juce::MidiBuffer midi;
};

// A sine of the given frequency on every channel.
inline void fillSine (juce::AudioBuffer<float>& b, double frequency, double sampleRate, float amplitude, int firstSample = 0)
{
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (ch, i,
                         amplitude *
                             (float) std::sin (juce::MathConstants<double>::twoPi * frequency * (firstSample + i) / sampleRate));
}

inline float sine (double frequency, double sampleRate, int i, float amplitude)
{
    return amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / sampleRate);
}

// Complex amplitude of a frequency component of a signal (a one-bin DFT,
// scaled so that a sine of amplitude a gives magnitude a over whole periods).
inline std::complex<double> component (const float* x, int n, double frequency, double sampleRate)
{
    std::complex<double> sum;
    for (int i = 0; i < n; ++i)
        sum += (double) x[i] * std::polar (1.0, -juce::MathConstants<double>::twoPi * frequency * i / sampleRate);
    return sum * (2.0 / n);
}

// Response in dB of an impulse response at a frequency.
inline double responseDb (const std::vector<float>& impulseResponse, double frequency, double sampleRate, double impulse)
{
    std::complex<double> sum;
    for (size_t i = 0; i < impulseResponse.size(); ++i)
        sum += (double) impulseResponse[i] *
               std::polar (1.0, -juce::MathConstants<double>::twoPi * frequency * (double) i / sampleRate);
    return 20.0 * std::log10 (std::abs (sum) / impulse);
}

inline double toDb (double gain) { return 20.0 * std::log10 (gain); }

// How many samples after a unit step a low-pass's response takes to reach
// 1 - 1/e: an RC low-pass with corner f takes its time constant 1 / (2 pi f)
// seconds. nextSample gives the response one sample after another, the first
// on the step's own sample. Between two samples the time is read on the
// logarithm of what remains to go, a straight line for a first-order
// response. -1 when the response never gets there within limit samples.
template <typename NextSample> double stepRiseTime (NextSample&& nextSample, int limit = 1000000)
{
    double before = 0.0; // log of what remained one sample earlier: all of it before the step
    for (int n = 1; n <= limit; ++n)
    {
        const double remaining = 1.0 - (double) nextSample();
        if (remaining <= std::exp (-1.0))
            return (n - 1) + (before + 1.0) / (before - std::log (remaining));
        before = std::log (remaining);
    }
    return -1.0;
}

inline float rms (const float* x, int n)
{
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += (double) x[i] * x[i];
    return n > 0 ? (float) std::sqrt (sum / n) : 0.0f;
}
