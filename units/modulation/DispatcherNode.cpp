/*
 * Copies the modulation on the one input into a single mono buffer that every output jack exposes,
 * so all four outputs carry the same samples. prepare sizes that buffer to the block and
 * re-exposes the recorded outputs, and connectionsChanged does the same after patching.
 * attachOutputJack records each jack in the slot matching its name. render refreshes the buffer
 * once per block from the input's peer: it clears it when unpatched and pads with zeros when the
 * peer offers fewer samples.
 */
#include "units/modulation/DispatcherNode.h"

#include "engine/NodeIO.h"
#include "units/MonoOutput.h"

namespace
{
const char* const outputNames[DispatcherNode::numOutputs] = {"out1", "out2", "out3", "out4"};
}

DispatcherNode::DispatcherNode (PlexionAudioProcessor* p, juce::ValueTree s)
    : NodeBase (kindName, p, std::move (s), &createDefaultState)
{
}

const ParameterTable<DispatcherNode::numParameters> DispatcherNode::parameterTable {};

const JackTable<5> DispatcherNode::jackTable {{{"in", true}, {"out1", false}, {"out2", false}, {"out3", false}, {"out4", false}}};

juce::ValueTree DispatcherNode::createDefaultState()
{
    return buildDefaultState (kindName, parameterTable, jackTable, false, true);
}

void DispatcherNode::prepare (double newSampleRate, int newBlockSize, int newNumChannels)
{
    NodeBase::prepare (newSampleRate, newBlockSize, newNumChannels);

    makeSilentMonoBuffer (outputBuffer, blockSize);

    reattachOutputs();
}

void DispatcherNode::render (juce::AudioBuffer<float>& main, juce::AudioBuffer<float>&, juce::MidiBuffer&)
{
    const auto* peer = getInputJack (0);
    if (peer == nullptr)
    {
        outputBuffer.clear();
        return;
    }

    const int n = juce::jmin (main.getNumSamples(), outputBuffer.getNumSamples());
    if (n <= 0)
        return;

    auto* out = outputBuffer.getWritePointer (0);
    const auto* source = peer->getBufferData();
    // A null source gives 0 samples, so the whole block is cleared. With n = 512 and a peer length
    // of 256, 256 samples are copied and the other 256 are zeroed below.
    const int available = source != nullptr ? juce::jlimit (0, n, peer->getBufferLength()) : 0;
    if (available > 0)
        juce::FloatVectorOperations::copy (out, source, available);
    if (available < n)
        juce::FloatVectorOperations::clear (out + available, n - available);
}

void DispatcherNode::connectionsChanged()
{
    NodeBase::connectionsChanged();
    reattachOutputs();
}

void DispatcherNode::attachOutputJack (NodeIO* jack)
{
    if (jack == nullptr)
        return;

    exposeBuffer (*jack, outputBuffer);

    // A jack whose name matches no output still exposes the buffer but is not recorded, so
    // reattachOutputs never revisits it.
    const auto jackName = jack->getName();
    for (int i = 0; i < numOutputs; ++i)
    {
        if (jackName == outputNames[i])
        {
            outputJacks[(size_t) i] = jack;
            break;
        }
    }
}

void DispatcherNode::reattachOutputs()
{
    for (auto* jack : outputJacks)
        if (shouldReattach (jack))
            attachOutputJack (jack);
}
