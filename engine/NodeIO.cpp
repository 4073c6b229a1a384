/*
 * Keeps one jack's record: its name, id and direction from the unit's "io" tree child, the peer it
 * is patched to, and, for an output, the buffer the audio thread exposes and the per-block mean
 * that knobs show. Patching updates both records and both tree children, then tells the owning
 * unit and the processor. The buffer, its length and the display value are atomics, so other
 * threads can read them while the audio thread writes them.
 */
#include "engine/NodeIO.h"

#include "engine/NodeBase.h"
#include "engine/PlexionAudioProcessor.h"

using namespace StateKeys;

NodeIO::NodeIO (PlexionAudioProcessor* owner, const juce::ValueTree& ioChild) : processor (owner) { loadFrom (ioChild); }

void NodeIO::loadFrom (const juce::ValueTree& ioChild)
{
    name = ioChild.getType().toString();
    setId (ioChild[iId].toString());
    audio = ioChild[iIsAudio];
    input = ioChild[iIsInput];
}

void NodeIO::setId (const juce::String& text)
{
    // Only hex digits are collected, and any other character is skipped. They are packed two to a
    // byte, up to 16 bytes: "12-ab" gives bytes 0x12 and 0xab followed by fourteen zeros, and an
    // odd last digit is dropped.
    juce::uint8 bytes[16] = {};
    int numBytes = 0, nibbles = 0, current = 0;

    for (auto c : text)
    {
        const int digit = juce::CharacterFunctions::getHexDigitValue (c);
        if (digit < 0)
            continue;
        current = (current << 4) | digit;
        if (++nibbles == 2)
        {
            if (numBytes < 16)
                bytes[numBytes++] = (juce::uint8) current;
            nibbles = current = 0;
        }
    }

    id = juce::Uuid (bytes);
}

void NodeIO::setBuffer (const float* const* channels, int numSamples)
{
    // The length is stored before the pointer, so a reader that sees the new pointer and then
    // loads the length gets the new length. Exposing no buffer stores length 0.
    bufferLength.store (channels != nullptr ? numSamples : 0);
    buffer.store (channels);
}

void NodeIO::publishDisplayValue (int numSamples) noexcept
{
    const auto* data = getBufferData();
    // With a 512-sample block and a longer buffer, n is 32, so only the first 32 samples are
    // averaged.
    const int n = juce::jmin (numSamples, getBufferLength(), displaySamples);
    if (data == nullptr || n <= 0)
        return;

    float sum = 0.0f;
    for (int i = 0; i < n; ++i)
        sum += data[i];
    displayValue.store (sum / (float) n, std::memory_order_relaxed);
}

juce::ValueTree NodeIO::findTreeChild() const
{
    if (node == nullptr)
        return {};
    return node->getState().getChildWithName (io).getChildWithName (name);
}

void NodeIO::writeConnectedTo (const juce::String& peerId)
{
    auto child = findTreeChild();
    if (child.isValid())
        child.setProperty (iConnectedTo, peerId, nullptr);
}

void NodeIO::connect (const NodeIO& other)
{
    if (processor == nullptr || node == nullptr)
        return;

    // Only a jack of a unit on this board can be patched to.
    auto* target = processor->findJack (other.getIdString());
    if (target == nullptr || target == this || target->getNode() == nullptr)
        return;

    // The record found in the registry is patched, not the one passed in, which may be a copy.
    setConnected (target);
    writeConnectedTo (target->getIdString());
    target->connectTo (this);
    node->connectionsChanged();
    processor->notifyCablesChanged();
}

void NodeIO::connectTo (NodeIO* other)
{
    if (other == nullptr)
        return;
    setConnected (other);
    writeConnectedTo (other->getIdString());
}

void NodeIO::disconnect()
{
    auto* peer = getConnected();
    if (peer == nullptr)
        return;

    // This end is cleared first, so the peer's disconnect, which calls back here, finds no peer
    // and returns at once, ending the recursion after one round.
    setConnected (nullptr);
    peer->disconnect();
    writeConnectedTo (unpatchedId);

    if (node != nullptr)
        node->connectionsChanged();
    if (processor != nullptr)
        processor->notifyCablesChanged();
}
