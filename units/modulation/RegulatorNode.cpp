/*
 * Implements the Regulator unit: its parameter and jack tables, the text form of the quantize
 * value, and a render that reads the "in" jack sample by sample, then reshapes, quantises and
 * scales each sample into a one-channel buffer. prepare sizes that buffer to the block and
 * re-attaches the output jack to it, so render relies on prepare having run first. Each block's
 * result also goes to the signal feed, which is marked active only while an input is connected.
 */
#include "units/modulation/RegulatorNode.h"

#include "engine/NodeIO.h"
#include "units/MonoOutput.h"

RegulatorNode::RegulatorNode (PlexionAudioProcessor* p, juce::ValueTree s)
    : NodeBase (kindName, p, std::move (s), &createDefaultState)
{
    signalFeed = std::make_shared<SignalFeed>();
}

const ParameterTable<RegulatorNode::numParameters> RegulatorNode::parameterTable = declareParameters<numParameters> (
    declare (dim, "dim", 0.0, 1.0, 0.0), declare (invert, "invert", 0.0, 1.0, 0.0), declare (remap, "remap", 0.0, 2.0, 1.0),
    declare (quantize, "quantize", 0, 4, 0.0).shows (quantizeText, quantizeFromText),
    declare (gain, "gain", 0.0, 2.0, 1.0).shows (ValueText::percent, ValueText::fromPercent));

const JackTable<2> RegulatorNode::jackTable {{{"in", true}, {"out", false}}};

juce::ValueTree RegulatorNode::createDefaultState() { return buildDefaultState (kindName, parameterTable, jackTable); }

juce::String RegulatorNode::quantizeText (float v, float min, float max)
{
    const float range = max - min;
    // A zero-width range shows 0% instead of dividing by zero; for example, v 1 in 0..4 gives 25%.
    const float share = range != 0.0f ? (v - min) / range : 0.0f;
    return ValueText::number (ValueText::rounded (share * 100.0f, 0)) + "%";
}

// Inverse of quantizeText: typing 25 over 0..4 gives 1.
float RegulatorNode::quantizeFromText (float n, float min, float max) { return min + n / 100.0f * (max - min); }

void RegulatorNode::parameterValueChanged (int hostIndex, float normalisedValue)
{
    // The switches and the mode store whole numbers; the value map keeps the
    // host's value as it came.
    applyParameterChange (hostIndex, normalisedValue,
                          [] (int index) {
                              return index == dim || index == invert || index == remap ? Rounding::storedValueOnly
                                                                                       : Rounding::none;
                          });
}

void RegulatorNode::prepare (double newSampleRate, int newBlockSize, int newNumChannels)
{
    NodeBase::prepare (newSampleRate, newBlockSize, newNumChannels);

    // A resized buffer starts silent: units in earlier slots read it before
    // this unit's next block has written it.
    if (outputBuffer.getNumChannels() != 1 || outputBuffer.getNumSamples() != blockSize)
    {
        outputBuffer.setSize (1, blockSize, false, false, true);
        outputBuffer.clear();
        // Taking the write pointer clears JUCE's "is clear" flag, so the buffer no longer reports
        // itself as cleared.
        outputBuffer.getWritePointer (0);
    }

    if (shouldReattach (outputJack))
        attachOutputJack (outputJack);
}

void RegulatorNode::render (juce::AudioBuffer<float>& main, juce::AudioBuffer<float>&, juce::MidiBuffer&)
{
    const auto* peer = getInputJack (0);
    const bool connected = peer != nullptr;

    const bool dimOn = getParameterValue (dim) != 0.0f;
    const bool invertOn = getParameterValue (invert) != 0.0f;
    // The value is truncated: 0 rectifies, 1 passes the input through, and 2 maps 0..1 onto -1..1.
    const int mode = (int) getParameterValue (remap);
    const float g = getParameterValue (gain);
    const float q = getParameterValue (quantize);
    // A higher quantize gives fewer levels: q 1 gives 5 steps and q 4 gives 2, while q 0 skips
    // quantising below.
    const float steps = (float) (int) ((4.0f - q) + 2.0f);

    const float d = dimOn ? 0.2f : 1.0f;
    const float v = invertOn ? -1.0f : 1.0f;

    // Keeps writes inside the prepared buffer if the host block is longer than it.
    const int numSamples = juce::jmin (main.getNumSamples(), outputBuffer.getNumSamples());
    auto* out = outputBuffer.getWritePointer (0);

    // Declared outside the loop so that an unconnected input writes zeros.
    float x = 0.0f;
    for (int i = 0; i < numSamples; ++i)
    {
        if (connected)
        {
            x = readJackSample (i, peer);
            if (mode == 2)
                x = 2.0f * x - 1.0f;
            else if (mode == 0)
                x = std::abs (x);

            // With 5 steps, 0.33 becomes round(1.65) = 2, and 2 / 5 gives 0.4.
            if (q > 0.0f)
                x = roundHalfAwayFromZero (x * steps) / steps;
        }
        // Dim scales the output to a fifth and invert flips its sign, both applied after gain.
        out[i] = g * x * d * v;
    }

    signalFeed->setActive (connected);
    signalFeed->push (outputBuffer.getArrayOfReadPointers(), 1, numSamples);
}

void RegulatorNode::attachOutputJack (NodeIO* jack) { attachMonoOutput (outputJack, jack, outputBuffer); }
