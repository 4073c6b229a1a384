#include "kit/KRAudioVisualizer.h"

#include "engine/NodeBase.h"

KRAudioVisualizer::KRAudioVisualizer (int numChannels, int bufferSize, int samplesPerEntryToUse)
    : ringSize (juce::jmax (1, bufferSize)), samplesPerEntry (juce::jmax (1, samplesPerEntryToUse)), countdown (samplesPerEntry)
{
    channels.resize ((size_t) juce::jmax (1, numChannels));
    for (auto& c : channels)
        c.ring.assign ((size_t) ringSize, {});
    setOpaque (true);
}

KRAudioVisualizer::~KRAudioVisualizer()
{
    if (auto* unit = node.exchange (nullptr))
        unit->clearMonitor();
}

void KRAudioVisualizer::pushBuffer (const juce::AudioBuffer<float>& buffer) noexcept
{
    const int numChannels = juce::jmin ((int) channels.size(), buffer.getNumChannels());
    const int numSamples = buffer.getNumSamples();
    int position = writePosition.load (std::memory_order_relaxed);
    int count = countdown.load (std::memory_order_relaxed);

    for (int i = 0; i < numSamples; ++i)
    {
        for (int ch = 0; ch < numChannels; ++ch)
        {
            auto& c = channels[(size_t) ch];
            const float s = buffer.getSample (ch, i);
            c.current = c.hasCurrent ? c.current.getUnionWith (s) : juce::Range<float> (s, s);
            c.hasCurrent = true;
        }

        if (--count <= 0)
        {
            for (int ch = 0; ch < numChannels; ++ch)
            {
                auto& c = channels[(size_t) ch];
                c.ring[(size_t) position] = c.current;
                c.hasCurrent = false;
            }
            position = (position + 1) % ringSize;
            count = samplesPerEntry;
        }
    }

    writePosition.store (position, std::memory_order_release);
    countdown.store (count, std::memory_order_relaxed);
}

void KRAudioVisualizer::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
    const auto height = (float) getHeight();
    const auto width = (float) getWidth();
    const int start = writePosition.load (std::memory_order_acquire);

    g.setColour (juce::Colours::lightgreen);
    for (const auto& c : channels)
        for (int i = 0; i < ringSize; ++i)
        {
            const auto r = c.ring[(size_t) ((start + i) % ringSize)];
            const float x = width * (float) i / (float) ringSize;
            const float top = height * 0.5f * (1.0f - juce::jlimit (-1.0f, 1.0f, r.getEnd()));
            const float bottom = height * 0.5f * (1.0f - juce::jlimit (-1.0f, 1.0f, r.getStart()));
            g.drawVerticalLine ((int) x, top, juce::jmax (top + 1.0f, bottom));
        }
}
