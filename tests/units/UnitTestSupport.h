#pragma once

#include "RealtimeGuard.h"
#include "TestSupport.h"

#include <complex>
#include <vector>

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
        return (int) unit->getState().getChildWithName ("params").getChild (parameter)["p_id"];
    }

    float normalised (int parameter, float value) const { return normalisedParameterValue (*unit, parameter, value); }

    // Changes a unit parameter as host automation does.
    void set (int parameter, float value) { setUnitParameter (*unit, parameter, value); }

    // The unit's own share of an automation step, as it runs when the host
    // delivers it on the audio thread (without the framework's listener list).
    // Looked up beforehand: naming tree keys by text takes the string pool's lock.
    struct Automation
    {
        NodeBase* unit;
        int hostIndex;
        float normalisedValue;
        void operator()() const { unit->parameterValueChanged (hostIndex, normalisedValue); }
    };

    Automation automation (int parameter, float value) const
    {
        return {unit, hostIndexOf (parameter), normalised (parameter, value)};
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

inline float rms (const float* x, int n)
{
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += (double) x[i] * x[i];
    return n > 0 ? (float) std::sqrt (sum / n) : 0.0f;
}
