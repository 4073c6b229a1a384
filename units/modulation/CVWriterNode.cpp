#include "units/modulation/CVWriterNode.h"

#include "engine/PlexionAudioProcessor.h"

#include <mutex>

// The unit's transport timer, an object of its own. JUCE calls a timer after
// releasing its timer lock, so stopTimer does not wait for a call that is
// about to begin, and a timer deleted on another thread can still be called.
// The watch therefore reaches its unit only through a pointer under its own
// lock, which the unit's destructor clears (waiting for a tick under way), and
// the watch itself is deleted on the message thread, where no call of JUCE's
// can be under way beside the deletion.
class CVWriterNode::TransportWatch final : public juce::Timer
{
public:
    explicit TransportWatch (CVWriterNode& owner) : unit (&owner) {}

    // Any thread but the message thread's own tick: after this no tick
    // reaches the unit, and the watch is deleted on the message thread.
    static void release (TransportWatch* watch)
    {
        watch->stopTimer();
        {
            const std::lock_guard<std::mutex> lock (watch->unitLock);
            watch->unit = nullptr;
        }

        if (juce::MessageManager::existsAndIsCurrentThread())
        {
            delete watch;
            return;
        }
        // Posted; when no message loop takes it any more, deleted at once.
        (new Disposal (watch))->post();
    }

    void timerCallback() override
    {
        const std::lock_guard<std::mutex> lock (unitLock);
        if (unit != nullptr)
            unit->transportTick();
    }

private:
    struct Disposal final : juce::MessageManager::MessageBase
    {
        explicit Disposal (TransportWatch* w) : watch (w) {}
        void messageCallback() override {}
        std::unique_ptr<TransportWatch> watch;
    };

    std::mutex unitLock;
    CVWriterNode* unit;

    JUCE_DECLARE_NON_COPYABLE (TransportWatch)
};

CVWriterNode::CVWriterNode (PlexionAudioProcessor* p, juce::ValueTree s)
    : NodeBase (kindName, p, std::move (s), &createDefaultState), transportWatch (new TransportWatch (*this))
{
    for (auto& v : sampledValues)
        v.store (0.0f);
    for (auto& h : hostParameters)
        h.store (nullptr);
}

CVWriterNode::~CVWriterNode()
{
    // Both timers stop before anything they use goes: the watch waits for a
    // tick under way, and so does the high-resolution timer's stop.
    TransportWatch::release (transportWatch);
    juce::HighResolutionTimer::stopTimer();

    // No gesture stays open on the host once the unit is gone.
    writing.store (false);
    endOpenGestures();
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
    sampleInterval = (int) (newSampleRate * 0.005);
    transportRestart.store (true);
    transportWatch->startTimer (transportPeriodMs);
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

void CVWriterNode::transportTick()
{
    if (transportRestart.exchange (false))
        wasPlaying = false;

    if (processor == nullptr)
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
