/*
 * Builds the "Gain" unit from its declared parameter and jack tables, then renders each block
 * sample by sample. Jack input may replace balance and gain, balance scales the first two
 * channels, and the signed gain scales every channel. The RMS of the result is stored per channel
 * for reading without a lock, and preparing zeroes those stored levels.
 */
#include "units/audio/GainNode.h"

GainNode::GainNode (PlexionAudioProcessor* owner, juce::ValueTree tree)
    : NodeBase (kindName, owner, std::move (tree), &createDefaultState)
{
}

const ParameterTable<GainNode::numParameters> GainNode::parameterTable =
    declareParameters<numParameters> (declare (pan, "pan", -1.0, 1.0, 0.0).shows (ValueText::percent, ValueText::fromPercent),
                                      declare (gain, "gain", 0, 2, 1.0).shows (ValueText::percent, ValueText::fromPercent),
                                      declare (invert, "invert", 0.0, 1.0, 0.0));

// The first jack, "gain", moves "pan" and the second, "pan", moves "gain":
// input jack k modulates parameter k, while "p_mod_id" follows the names.
const JackTable<2> GainNode::jackTable {{{"gain", true}, {"pan", true}}};

juce::ValueTree GainNode::createDefaultState() { return buildDefaultState (kindName, parameterTable, jackTable); }

void GainNode::prepare (double newSampleRate, int newBlockSize, int newNumChannels)
{
    NodeBase::prepare (newSampleRate, newBlockSize, newNumChannels);
    // Clears the meter readings, so a re-prepared node reports 0 until its next block.
    for (auto& level : rmsLevels)
        level.store (0.0f, std::memory_order_relaxed);
}

void GainNode::render (juce::AudioBuffer<float>& main, juce::AudioBuffer<float>&, juce::MidiBuffer&)
{
    const int numSamples = main.getNumSamples();
    const int channels = main.getNumChannels();

    // These values stand for the whole block unless a jack is connected; then every sample
    // recomputes them from the parameter and that jack's sample.
    float g = getParameterValue (gain);
    float p = getParameterValue (pan);
    const bool inverted = getParameterValue (invert) > 0.5f;
    const auto* panJack = getInputJack (0);
    const auto* gainJack = getInputJack (1);
    const float sign = inverted ? -1.0f : 1.0f;
    auto* const* data = main.getArrayOfWritePointers();

    for (int i = 0; i < numSamples; ++i)
    {
        if (gainJack != nullptr)
            g = modulatedValue (getParameterValue (gain), readJackSample (i, gainJack), 0.0f, 2.0f, 1.0f);
        if (panJack != nullptr)
            p = modulatedValue (getParameterValue (pan), readJackSample (i, panJack), -1.0f, 1.0f, 1.0f);

        // Balance acts only with two or more channels. With p = 0.5 the left channel is halved and
        // the right stays at 1, while p = -1 silences the right.
        if (channels >= 2)
        {
            data[0][i] *= juce::jmin (1.0f, 1.0f - p);
            data[1][i] *= juce::jmin (1.0f, 1.0f + p);
        }

        const float factor = sign * g;
        for (int ch = 0; ch < channels; ++ch)
            data[ch][i] *= factor;
    }

    // Only channels 0 and 1 are metered; a missing channel or an empty block publishes 0.
    for (int ch = 0; ch < 2; ++ch)
        rmsLevels[(size_t) ch].store (ch < channels && numSamples > 0 ? main.getRMSLevel (ch, 0, numSamples) : 0.0f,
                                      std::memory_order_relaxed);
}
