#include "units/audio/TessalyNode.h"

#include "engine/PlexionAudioProcessor.h"
#include "dsp/Finite.h"

namespace
{
// The delay in whole milliseconds; typed: milliseconds.
juce::String delayText (float v, float, float) { return juce::String ((int) std::round (v * 1000.0f)) + "ms"; }
float delayFromText (float n, float, float) { return n / 1000.0f; }
} // namespace

TessalyNode::TessalyNode (PlexionAudioProcessor* owner, juce::ValueTree tree)
    : NodeBase (kindName, owner, std::move (tree), &createDefaultState)
{
}

const ParameterTable<TessalyNode::numParameters> TessalyNode::parameterTable = declareParameters<numParameters> (
    declare (delay, "delay", (double) 0.0005f, 1.5, (double) 0.4f)
        .skew ((double) 0.8f, (double) 0.1f)
        .shows (delayText, delayFromText)
        .steps ({"0ms", "40ms", "0.1s", "0.25s", "0.5s", "0.8s", "1.5s"}),
    declare (feedback, "feedback", 0.0, (double) 0.99f, (double) 0.05f).shows (ValueText::percent, ValueText::fromPercent),
    declare (mix, "mix", 0.0, 1.0, (double) 0.15f).shows (ValueText::percent, ValueText::fromPercent),
    declare (focus, "focus", 0.0, 1.0, (double) 0.2f)
        .skew ((double) 0.5f, (double) 0.5f)
        .shows (ValueText::percent, ValueText::fromPercent),
    declare (gain, "gain", (double) 0.4f, 1.0, 1.0).shows (ValueText::percent, ValueText::fromPercent),
    declare (bypass, "bypass", 0.0, 1.0, 0.0));

const JackTable<3> TessalyNode::jackTable {{{"delay", true}, {"feedback", true}, {"mix", true}}};

juce::ValueTree TessalyNode::createDefaultState() { return buildDefaultState (kindName, parameterTable, jackTable); }

float TessalyNode::getBpm() const { return processor != nullptr ? (float) processor->getPositionInfo().bpm : 0.0f; }

void TessalyNode::parameterValueChanged (int parameterIndex, float newValue)
{
    const int index = applyParameterChange (parameterIndex, newValue);
    if (index == delay)
        delayChanged.store (true, std::memory_order_release);
    else if (index == focus)
        focusChanged.store (true, std::memory_order_release);
}

void TessalyNode::prepare (double newSampleRate, int newBlockSize, int newNumChannels)
{
    NodeBase::prepare (newSampleRate, newBlockSize, newNumChannels);

    bufferSize = juce::jmax (1, (int) (newSampleRate * 3.0));
    glideLength = (float) (newSampleRate * (double) 0.3f);

    if (focusStage == nullptr)
        focusStage = std::make_unique<FocusStage> (20.0f, 80.0f, 6000.0f, 16000.0f, 0.707f, 1.414f);
    focusStage->setFocus (getParameterValue (focus));
    focusStage->prepare (newSampleRate, newBlockSize);
    focusChanged.store (false);

    // Lines of the same length are emptied as they are read again; new lines
    // are empty: only their heads need placing.
    if (keepsMemory() && delays[0] != nullptr)
    {
        resetDelayLines();
    }
    else
    {
        for (auto& line : delays)
        {
            line = std::make_unique<PreciseDelayBuffer> (bufferSize);
            line->placeHeads (headTarget());
        }
    }
    delayChanged.store (false);
    delayJackWasPatched = false;

    for (auto& f : feedbackFilters)
    {
        f.setCutoff ((int) sampleRate, 8000.0f);
        f.state = 0.0f;
    }
}

void TessalyNode::silenceState()
{
    for (auto& line : delays)
        line->silenceGradually();
    for (auto& f : feedbackFilters)
        f.state = 0.0f;
    focusStage->reset();
}

float TessalyNode::headTarget() const { return (float) bufferSize - sampleRate * getParameterValue (delay); }

void TessalyNode::resetDelayLines()
{
    const float target = headTarget();
    for (auto& line : delays)
    {
        line->clearGradually();
        line->placeHeads (target);
    }
}

void TessalyNode::applyPendingChanges()
{
    if (focusChanged.exchange (false, std::memory_order_acq_rel))
        focusStage->setFocus (getParameterValue (focus));

    if (delayChanged.exchange (false, std::memory_order_acq_rel))
        steerGlide (getParameterValue (delay) * sampleRate);
}

void TessalyNode::steerGlide (double target)
{
    for (auto& line : delays)
        line->speed = (target - line->getDistance()) / glideLength;
}

void TessalyNode::render (juce::AudioBuffer<float>& main, juce::AudioBuffer<float>&, juce::MidiBuffer&)
{
    if (focusStage == nullptr || delays[0] == nullptr)
        return;

    applyPendingChanges();

    // The first block after the transport stops empties the lines and passes
    // through untouched, bypassed or not.
    const bool playing = processor != nullptr && processor->getPositionInfo().isPlaying;
    if (!playing && wasPlaying)
    {
        resetDelayLines();
        wasPlaying = false;
        return;
    }
    wasPlaying = playing;

    if (getParameterValue (bypass) > 0.5f)
        return;

    const int numSamples = main.getNumSamples();
    const int channels = juce::jmin (main.getNumChannels(), 2);
    auto* const* data = main.getArrayOfWritePointers();

    const float baseDelay = getParameterValue (delay);
    const float baseFeedback = getParameterValue (feedback);
    const float baseMix = getParameterValue (mix);
    float target = baseDelay * sampleRate;
    const float g = getParameterValue (gain);

    const auto* delayJack = getInputJack (0);
    const auto* feedbackJack = getInputJack (1);
    const auto* mixJack = getInputJack (2);

    // Once the jack lets go, the delay glides back to the knob's value. A
    // glide set off by the knob ends exactly on its target; one the jack
    // steers stops within a sample of it.
    if (delayJack == nullptr && delayJackWasPatched)
        steerGlide (target);
    delayJackWasPatched = delayJack != nullptr;
    const double stopWindow = delayJack != nullptr ? 1.0 : 0.0;

    // Lines being emptied are zeroed where this block reads them. A glide
    // only slows down on its way; a patched jack may aim anywhere from the
    // shortest to the longest delay, at a speed of (target - distance) /
    // glideLength.
    const double jackLowest = -(double) bufferSize / glideLength, jackHighest = 1.5 * sampleRate / glideLength;
    for (int ch = 0; ch < channels; ++ch)
    {
        auto& line = *delays[(size_t) ch];
        double lowest = std::min (0.0, line.speed), highest = std::max (0.0, line.speed);
        if (delayJack != nullptr)
        {
            lowest = std::min (lowest, jackLowest);
            highest = std::max (highest, jackHighest);
        }
        line.prepareRun (numSamples, lowest, highest);
    }

    // The channels are independent: each runs through the block on its own,
    // its line and filter state kept close, reading the jacks at the same
    // ticks.
    for (int ch = 0; ch < channels; ++ch)
    {
        auto& line = *delays[(size_t) ch];
        OnePole filter = feedbackFilters[(size_t) ch];
        float* d = data[ch];
        float fb = baseFeedback, wet = baseMix;

        for (int start = 0; start < numSamples; start += modulationInterval)
        {
            if (delayJack != nullptr)
            {
                target = modulatedValue (baseDelay, readJackSample (start, delayJack), 0.0005f, 1.5f, 0.5f) * sampleRate;
                line.speed = (target - line.getDistance()) / glideLength;
            }
            if (feedbackJack != nullptr)
                fb = modulatedValue (baseFeedback, readJackSample (start, feedbackJack), 0.0f, 0.99f, 0.5f);
            if (mixJack != nullptr)
                wet = modulatedValue (baseMix, readJackSample (start, mixJack), 0.0f, 1.0f, 0.5f);

            const int end = juce::jmin (numSamples, start + modulationInterval);
            if (line.speed == 0.0)
            {
                // A still head: whole-sample steps until the next tick.
                int i = start;
                line.readAndWriteStill (end - start,
                                        [&] (float y)
                                        {
                                            const float x = d[i];
                                            d[i++] = (y * wet + (1.0f - wet) * x) * g;
                                            return filter.tick (fb * y + x);
                                        });
                continue;
            }
            for (int i = start; i < end; ++i)
            {
                if (line.speed != 0.0) // a still head has nothing to stop
                    line.stopGlideAt (target, stopWindow);
                const float x = d[i];
                const float y = line.read();
                line.write (filter.tick (fb * y + x));
                d[i] = (y * wet + (1.0f - wet) * x) * g;
            }
        }
        feedbackFilters[(size_t) ch] = filter;
    }

    // The focus stage was prepared for blocks of at most blockSize samples.
    juce::dsp::AudioBlock<float> block (data, (size_t) channels, (size_t) numSamples);
    for (int start = 0; start < numSamples; start += blockSize)
        focusStage->process (block.getSubBlock ((size_t) start, (size_t) juce::jmin (blockSize, numSamples - start)));

    // A non-finite input sample would circulate in the lines for good: the
    // block is silenced and the unit starts afresh with the next one.
    if (!isFinite (block))
    {
        silenceState();
        block.clear();
    }
}
