#include "units/modulation/CVWriterNode.h"

#include "engine/PlexionAudioProcessor.h"

#include <thread>

CVWriterNode::CVWriterNode (PlexionAudioProcessor* p, juce::ValueTree s)
    : NodeBase (kindName, p, std::move (s), &createDefaultState)
{
    for (auto& v : sampledValues)
        v.store (0.0f);
    for (auto& h : hostParameters)
        h.store (nullptr);
}

CVWriterNode::~CVWriterNode()
{
    // Both timers stop before anything they use goes: the high-resolution
    // timer's stop waits for a running tick; a message-thread tick that has
    // already begun on another thread is waited for here.
    alive.store (false);
    juce::HighResolutionTimer::stopTimer();
    juce::Timer::stopTimer();

    if (!juce::MessageManager::existsAndIsCurrentThread())
        while (ticksRunning.load() != 0)
            std::this_thread::yield();

    // No gesture stays open on the host once the unit is gone.
    writing.store (false);
    endOpenGestures();
    onWriteStopped = nullptr;
}

const ParameterTable<CVWriterNode::numParameters> CVWriterNode::parameterTable = declareParameters<numParameters> (
    declare (cv1, "cv_1", -1.0, 1.0, 0.0).modulatedBy ("cv_1_in"), declare (cv2, "cv_2", -1.0, 1.0, 0.0).modulatedBy ("cv_2_in"),
    declare (cv3, "cv_3", -1.0, 1.0, 0.0).modulatedBy ("cv_3_in"), declare (cv4, "cv_4", -1.0, 1.0, 0.0).modulatedBy ("cv_4_in"));

const JackTable<4> CVWriterNode::jackTable {{{"cv_1_in", true}, {"cv_2_in", true}, {"cv_3_in", true}, {"cv_4_in", true}}};

juce::ValueTree CVWriterNode::createDefaultState() { return buildDefaultState (kindName, parameterTable, jackTable); }

// The unit writes its host parameters itself; it follows none of them.
void CVWriterNode::parameterValueChanged (int, float) {}

void CVWriterNode::bindHostParameters (int first)
{
    NodeBase::bindHostParameters (first);
    for (int k = 0; k < numInputs; ++k)
        hostParameters[(size_t) k].store (NodeBase::getHostParameter (k));
}

PXAudioParameterFloat* CVWriterNode::boundParameter (int k) const noexcept
{
    return juce::isPositiveAndBelow (k, numInputs) ? hostParameters[(size_t) k].load() : nullptr;
}

float CVWriterNode::getSampledValue (int k) const noexcept
{
    return juce::isPositiveAndBelow (k, numInputs) ? sampledValues[(size_t) k].load (std::memory_order_relaxed) : 0.0f;
}

bool CVWriterNode::isGestureOpen (int k) const noexcept
{
    return juce::isPositiveAndBelow (k, numInputs) && gestureParameters[(size_t) k] != nullptr;
}

void CVWriterNode::prepare (double newSampleRate, int newBlockSize, int newNumChannels)
{
    NodeBase::prepare (newSampleRate, newBlockSize, newNumChannels);

    sampleCounter = 0;
    wasPlaying = false;
    sampleInterval = (int) (newSampleRate * 0.005);
    juce::Timer::startTimer (transportPeriodMs);
}

void CVWriterNode::render (juce::AudioBuffer<float>& main, juce::AudioBuffer<float>&, juce::MidiBuffer&)
{
    if (!writing.load())
    {
        for (auto& v : sampledValues)
            v.store (0.0f, std::memory_order_relaxed);
        return;
    }

    const int numSamples = main.getNumSamples();
    for (int n = 0; n < numSamples; ++n)
    {
        if (sampleCounter == 0)
        {
            for (int k = 0; k < numInputs; ++k)
            {
                const float v = readJackSample (n, getInputJack (k));
                float min = -1.0f, max = 1.0f;
                if (const auto* p = boundParameter (k))
                {
                    min = p->minValue.load (std::memory_order_relaxed);
                    max = p->maxValue.load (std::memory_order_relaxed);
                }
                const float range = max - min;
                sampledValues[(size_t) k].store (range != 0.0f ? (v - min) / range : 0.0f, std::memory_order_relaxed);
            }
        }

        if (++sampleCounter > sampleInterval)
            sampleCounter = 0;
    }
}

void CVWriterNode::setWriting (bool on)
{
    writing.store (on);

    if (on)
    {
        for (int k = 0; k < numInputs; ++k)
        {
            if (getInputJack (k) == nullptr || gestureParameters[(size_t) k] != nullptr)
                continue;
            if (auto* p = boundParameter (k))
            {
                p->beginChangeGesture();
                gestureParameters[(size_t) k] = p;
            }
        }

        if (juce::HighResolutionTimer::getTimerInterval() != hiResPeriodMs)
            juce::HighResolutionTimer::startTimer (hiResPeriodMs);
    }
    else
    {
        // Every open gesture ends, also on an input unpatched since it began.
        endOpenGestures();
        juce::HighResolutionTimer::stopTimer();
    }
}

void CVWriterNode::endOpenGestures()
{
    for (auto& p : gestureParameters)
        if (auto* parameter = std::exchange (p, nullptr))
            parameter->endChangeGesture();
}

void CVWriterNode::connectionsChanged()
{
    NodeBase::connectionsChanged();
    endGesturesOfUnpatchedInputs();
}

void CVWriterNode::endGesturesOfUnpatchedInputs()
{
    for (int k = 0; k < numInputs; ++k)
        if (getInputJack (k) == nullptr)
            if (auto* parameter = std::exchange (gestureParameters[(size_t) k], nullptr))
                parameter->endChangeGesture();
}

void CVWriterNode::hiResTimerCallback()
{
    if (!writing.load())
        return;

    for (int k = 0; k < numInputs; ++k)
    {
        if (getInputJack (k) == nullptr)
            continue;
        if (auto* p = boundParameter (k))
            p->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, sampledValues[(size_t) k].load (std::memory_order_relaxed)));
    }
}

void CVWriterNode::timerCallback()
{
    ticksRunning.fetch_add (1);
    const struct Leave
    {
        std::atomic<int>& count;
        ~Leave() { count.fetch_sub (1); }
    } leave {ticksRunning};

    if (!alive.load() || processor == nullptr)
        return;

    // Also an input whose source unit went without unplugging the cable.
    endGesturesOfUnpatchedInputs();

    if (processor->isStandalone())
        return;

    const bool playing = processor->isHostPlaying();
    if (playing == wasPlaying)
        return;

    if (wasPlaying && !playing)
    {
        writing.store (false);
        if (onWriteStopped)
            onWriteStopped();
        setWriting (false);
    }

    wasPlaying = playing;
}
