#include "units/modulation/CVWriterNode.h"

#include "engine/PlexionAudioProcessor.h"

#include <mutex>

namespace
{
// Deletes an object holding a JUCE timer later on the message thread, even
// when called there: JUCE calls a timer after releasing its timer lock, so no
// call can be under way beside a deletion there, and the wait there for a
// high-resolution timer's call under way (which may be inside the host,
// waiting for a lock the host holds) comes from the message loop, not from
// inside a host's call into the plug-in (a restore or save on the message
// thread, the host's lock held).
template <typename Object> void deleteOnMessageThread (std::shared_ptr<Object> object)
{
    struct Disposal final : juce::MessageManager::MessageBase
    {
        explicit Disposal (std::shared_ptr<Object> o) : kept (std::move (o)) {}
        void messageCallback() override {}
        std::shared_ptr<Object> kept;
    };
    // Posted; when no message loop takes it any more, deleted at once.
    (new Disposal (std::move (object)))->post();
}
} // namespace

// The unit's transport timer, an object of its own. JUCE calls a timer after
// releasing its timer lock, so stopTimer does not wait for a call that is
// about to begin, and a timer deleted on another thread can still be called.
// The watch therefore reaches its unit only through a pointer under its own
// lock, which the unit's destructor clears (waiting for a tick under way, which
// calls nothing outside the unit), and the watch itself is deleted on the
// message thread. The host hears of the tick's gestures after the lock.
class CVWriterNode::TransportWatch final : public juce::Timer
{
public:
    explicit TransportWatch (CVWriterNode& owner) : unit (&owner) {}

    // Any thread but the message thread's own tick: after this no tick
    // reaches the unit, and the watch is deleted on the message thread.
    static void release (std::shared_ptr<TransportWatch> watch)
    {
        watch->stopTimer();
        {
            std::unique_lock<std::mutex> lock (watch->unitLock, std::try_to_lock);
            if (!lock.owns_lock())
            {
                if (auto* observer = releaseWaitsForATick.load (std::memory_order_relaxed))
                    observer();
                lock.lock();
            }
            watch->unit = nullptr;
        }
        deleteOnMessageThread (std::move (watch));
    }

    void timerCallback() override
    {
        Gestures gestures;
        {
            const std::lock_guard<std::mutex> lock (unitLock);
            if (unit != nullptr)
                gestures = unit->transportTick();
        }
        gestures.tellHost();
        const std::lock_guard<std::mutex> lock (unitLock);
        if (unit != nullptr)
            unit->gesturesTold (gestures);
    }

private:
    std::mutex unitLock;
    CVWriterNode* unit;

    JUCE_DECLARE_NON_COPYABLE (TransportWatch)
};

// The 8 ms write timer. It reads only what it owns: the values the audio
// thread samples and the host parameters of the patched inputs, which the
// unit keeps up to date. Each tick writes the values on the thread the host
// takes them on (PlexionAudioProcessor::HostThread):
// - the host's audio thread (VST2 on Linux): the tick hands the values over
//   and the unit writes them at the start of its next render;
// - the message thread where it is the host's own (the standalone, other
//   platforms, and a VST3 build on Linux while an editor is on screen): the
//   tick hands them over and the message thread writes them, unless the
//   host's thread has gone meanwhile. JUCE's wrappers destroy the plug-in
//   holding the message thread still, so no such write can be inside the
//   host then, and nothing waits for this thread;
// - this very thread otherwise (VST3 on Linux, no editor on screen): JUCE's
//   VST3 wrapper only keeps a value told off the message thread for its next
//   block, which makes no host call.
class CVWriterNode::HostWriter final : public juce::HighResolutionTimer, public std::enable_shared_from_this<HostWriter>
{
public:
    using HostThread = PlexionAudioProcessor::HostThread;

    HostWriter (std::shared_ptr<CallGate> processorGate, HostThread hostThread)
        : gate (std::move (processorGate)), where (hostThread)
    {
    }
    ~HostWriter() override { stopTimer(); }

    void hiResTimerCallback() override
    {
        switch (where)
        {
            case HostThread::audioThread:
                handToTheAudioThread();
                break;
            case HostThread::messageThread:
                handToTheMessageThread();
                break;
            case HostThread::messageThreadWhileLent:
                if (PlexionAudioProcessor::isMessageThreadLent (where))
                    handToTheMessageThread();
                else
                    write (values);
                break;
        }
        if (auto* observer = writeTickObserver.load (std::memory_order_relaxed))
            observer();
    }

    // Writes each value into its target, if writing; on the audio thread
    // without JUCE's parameter lock.
    void write (const std::array<std::atomic<float>, numInputs>& from, bool onTheAudioThread = false)
    {
        // Through the processor's gate: a processor being destroyed waits
        // for this call, and none begins after.
        const CallGate::Pass pass (gate.get());
        if (!pass || !writing.load())
            return;
        for (size_t k = 0; k < targets.size(); ++k)
            if (auto* p = targets[k].load())
            {
                const float value = juce::jlimit (0.0f, 1.0f, from[k].load (std::memory_order_relaxed));
                if (onTheAudioThread)
                    p->setValueTellingListeners (value);
                else
                    p->setValueNotifyingHost (value);
            }
    }

    // Audio thread: writes the values of the last tick, if one came since
    // the last call. Allocates nothing and takes no lock.
    void writeWhatTheTickHanded() noexcept
    {
        if (audioHandOverWaiting.load (std::memory_order_relaxed) && audioHandOverWaiting.exchange (false))
            write (handed, true);
    }

    // Writes no more, from the next call on.
    void stopWriting() noexcept
    {
        writing.store (false);
        for (auto& target : targets)
            target.store (nullptr);
    }

    // Message thread, soon: stops the timer unless writing is on again.
    static void stopLater (const std::shared_ptr<HostWriter>& writer)
    {
        juce::MessageManager::callAsync (
            [weak = std::weak_ptr<HostWriter> (writer)]
            {
                if (auto w = weak.lock(); w != nullptr && !w->writing.load())
                    w->stopTimer();
            });
    }

    std::array<std::atomic<float>, numInputs> values {};
    std::array<std::atomic<PXAudioParameterFloat*>, numInputs> targets {};
    std::atomic<bool> writing {false};

private:
    // Takes this tick's values for the thread that writes them.
    bool takeValues()
    {
        if (!writing.load())
            return false;
        for (size_t k = 0; k < values.size(); ++k)
            handed[k].store (values[k].load (std::memory_order_relaxed), std::memory_order_relaxed);
        return true;
    }

    void handToTheAudioThread()
    {
        if (takeValues())
            audioHandOverWaiting.store (true);
    }

    // One hand-over waits on the message thread at a time, and it writes the
    // newest values; none where the host's thread has gone by then (the next
    // tick writes from here).
    void handToTheMessageThread()
    {
        if (!takeValues() || handOverWaiting.exchange (true))
            return;
        juce::MessageManager::callAsync (
            [weak = weak_from_this()]
            {
                if (auto w = weak.lock())
                {
                    w->handOverWaiting.store (false);
                    if (PlexionAudioProcessor::isMessageThreadLent (w->where))
                        w->write (w->handed);
                }
            });
    }

    const std::shared_ptr<CallGate> gate;
    const HostThread where;
    std::array<std::atomic<float>, numInputs> handed {};
    std::atomic<bool> handOverWaiting {false}, audioHandOverWaiting {false};
};

void CVWriterNode::Gestures::tellHost() const
{
    const auto tell = [this] (PXAudioParameterFloat* p, bool starting)
    {
        if (p == nullptr)
            return;
        if (processor != nullptr)
            processor->tellUnitGesture (p->getParameterIndex(), starting);
        else
            PlexionAudioProcessor::tellUnitGestureHere (*p, starting);
    };
    for (auto* p : begun)
        tell (p, true);
    for (auto* p : ended)
        tell (p, false);
}

void CVWriterNode::Gestures::endLater() const
{
    for (auto* p : ended)
    {
        if (p == nullptr)
            continue;
        if (processor != nullptr)
        {
            processor->endGestureLater (p->getParameterIndex());
            continue;
        }
        PlexionAudioProcessor::tellUnitGestureHere (*p, false);
    }
}

CVWriterNode::CVWriterNode (PlexionAudioProcessor* p, juce::ValueTree s)
    : NodeBase (kindName, p, std::move (s), &createDefaultState),
      hostWriter (std::make_shared<HostWriter> (p != nullptr ? p->getUnitThreadGate() : nullptr,
                                                p != nullptr ? p->getHostThread() : HostWriter::HostThread::messageThread)),
      writer (*hostWriter), transportWatch (std::make_shared<TransportWatch> (*this))
{
    for (auto& v : writer.values)
        v.store (0.0f);
    for (auto& h : hostParameters)
        h.store (nullptr);
}

CVWriterNode::~CVWriterNode()
{
    // Whoever freed the unit stopped its threads' calls first; a unit freed
    // without (one never on a board) stops them here.
    stopOwnThreads();
    deleteOnMessageThread (std::move (hostWriter));

    // No gesture stays open on the host once the unit is gone: it hears of
    // their end from the message thread.
    Gestures open {processor};
    open.ended = gestureParameters;
    open.endLater();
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
    refreshWriteTargets();
}

void CVWriterNode::restoreConnections()
{
    NodeBase::restoreConnections();
    refreshWriteTargets();
}

void CVWriterNode::attachParameterListeners()
{
    NodeBase::attachParameterListeners();
    changeWriteTargets ([this] { onBoard = true; });
}

void CVWriterNode::detachParameterListeners()
{
    NodeBase::detachParameterListeners();
    changeWriteTargets ([this] { onBoard = false; });
}

void CVWriterNode::stopOwnThreads()
{
    // The watch waits for a tick under way (which calls nothing outside the
    // unit); the write timer writes nothing from its next call on, and the
    // call under way, which may be inside the host, is waited for from the
    // message loop, where the timer is stopped and deleted (a host parameter
    // it still writes belongs to the processor, which waits for it).
    if (transportWatch != nullptr)
        TransportWatch::release (std::move (transportWatch));
    writing.store (false);
    writer.stopWriting();
}

void CVWriterNode::refreshWriteTargets()
{
    changeWriteTargets ([] {});
}

template <typename Change> void CVWriterNode::changeWriteTargets (Change&& change)
{
    const std::lock_guard<std::mutex> lock (targetsLock);
    change();
    for (int k = 0; k < numInputs; ++k)
    {
        auto* target = boundParameter (k);
        const bool writes = onBoard && target != nullptr && getInputJack (k) != nullptr && toldGestures[(size_t) k] == target;
        writer.targets[(size_t) k].store (writes ? target : nullptr);
    }
}

void CVWriterNode::withdrawGestures (const Gestures& ended)
{
    changeWriteTargets (
        [&]
        {
            for (size_t k = 0; k < ended.ended.size(); ++k)
                if (ended.ended[k] != nullptr)
                    toldGestures[k] = nullptr;
        });
}

void CVWriterNode::gesturesTold (const Gestures& told)
{
    changeWriteTargets (
        [&]
        {
            for (size_t k = 0; k < told.begun.size(); ++k)
                if (told.begun[k] != nullptr && gestureParameters[k] == told.begun[k])
                    toldGestures[k] = told.begun[k];
        });
}

bool CVWriterNode::isWriteTimerRunning() const noexcept { return writer.isTimerRunning(); }

PXAudioParameterFloat* CVWriterNode::boundParameter (int k) const noexcept
{
    return juce::isPositiveAndBelow (k, numInputs) ? hostParameters[(size_t) k].load() : nullptr;
}

float CVWriterNode::getSampledValue (int k) const noexcept
{
    return juce::isPositiveAndBelow (k, numInputs) ? writer.values[(size_t) k].load (std::memory_order_relaxed) : 0.0f;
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
    if (transportWatch != nullptr)
        transportWatch->startTimer (transportPeriodMs);
}

void CVWriterNode::render (juce::AudioBuffer<float>& main, juce::AudioBuffer<float>&, juce::MidiBuffer&)
{
    // Where the host takes values on its audio thread, the last tick's.
    writer.writeWhatTheTickHanded();

    if (!writing.load())
    {
        for (auto& v : writer.values)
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
                writer.values[(size_t) k].store (range != 0.0f ? (v - min) / range : 0.0f, std::memory_order_relaxed);
            }
        }

        if (++sampleCounter > sampleInterval)
            sampleCounter = 0;
    }
}

CVWriterNode::Gestures CVWriterNode::setWriting (bool on)
{
    Gestures gestures {processor};
    writing.store (on);
    writer.writing.store (on);

    if (on)
    {
        for (int k = 0; k < numInputs; ++k)
        {
            if (getInputJack (k) == nullptr || gestureParameters[(size_t) k] != nullptr)
                continue;
            if (auto* p = boundParameter (k))
                gestures.begun[(size_t) k] = gestureParameters[(size_t) k] = p;
        }

        // Starting waits for no call under way.
        if (writer.getTimerInterval() != hiResPeriodMs)
            writer.startTimer (hiResPeriodMs);
    }
    else
    {
        // Every open gesture ends, also on an input unpatched since it began.
        for (int k = 0; k < numInputs; ++k)
            gestures.ended[(size_t) k] = std::exchange (gestureParameters[(size_t) k], nullptr);
        withdrawGestures (gestures);
        // Stopping waits for a call under way, which may be inside the host:
        // it is done on the message thread, outside every lock of ours.
        HostWriter::stopLater (hostWriter);
    }
    return gestures;
}

void CVWriterNode::connectionsChanged()
{
    NodeBase::connectionsChanged();
    // Patching holds the callback lock: the host hears of the end later.
    Gestures gestures {processor};
    endGesturesOfUnpatchedInputs (gestures);
    withdrawGestures (gestures);
    gestures.endLater();
}

void CVWriterNode::endGesturesOfUnpatchedInputs (Gestures& gestures)
{
    for (int k = 0; k < numInputs; ++k)
        if (getInputJack (k) == nullptr)
            if (auto* parameter = std::exchange (gestureParameters[(size_t) k], nullptr))
                gestures.ended[(size_t) k] = parameter;
}

CVWriterNode::Gestures CVWriterNode::transportTick()
{
    if (auto* observer = transportTickObserver.load (std::memory_order_relaxed))
        observer();
    Gestures gestures {processor};
    if (transportRestart.exchange (false))
        wasPlaying = false;

    if (processor == nullptr)
        return gestures;

    // Also an input whose source unit went without unplugging the cable.
    endGesturesOfUnpatchedInputs (gestures);
    // While writing, each patched input's gesture is on the parameter the
    // input is bound to now: a board change that moved the binding (a unit
    // before this one removed) ends it on the old one and begins it on the
    // new one, and an input patched meanwhile gets one.
    if (writing.load())
        for (int k = 0; k < numInputs; ++k)
        {
            auto* boundNow = getInputJack (k) != nullptr ? boundParameter (k) : nullptr;
            auto& open = gestureParameters[(size_t) k];
            if (open == boundNow)
                continue;
            if (open != nullptr)
                gestures.ended[(size_t) k] = open;
            gestures.begun[(size_t) k] = open = boundNow;
        }
    withdrawGestures (gestures);

    if (processor->isStandalone())
        return gestures;

    const bool playing = processor->isHostPlaying();
    if (playing == wasPlaying)
        return gestures;

    if (wasPlaying && !playing)
    {
        writing.store (false);
        if (onWriteStopped)
            onWriteStopped();
        const auto stopped = setWriting (false);
        for (size_t k = 0; k < gestures.ended.size(); ++k)
            if (stopped.ended[k] != nullptr)
                gestures.ended[k] = stopped.ended[k];
    }

    wasPlaying = playing;
    return gestures;
}
