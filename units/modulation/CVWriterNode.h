#pragma once

#include "engine/NodeBase.h"
#include "engine/UnitDeclaration.h"

#include <array>
#include <functional>
#include <memory>
#include <mutex>

class PXAudioParameterFloat;

// "CVWriter": records its four modulation inputs into host automation. While
// writing is on, the audio thread samples each input about every 5 ms and an
// 8 ms high-resolution timer has the host parameters bound to "cv_1".."cv_4"
// set inside change gestures, on the thread the host takes them on. A 33 ms message-thread timer (the transport watch)
// switches writing off when the host stops playing. The unit may be prepared
// and deleted on any thread but the audio thread while that timer runs.
//
// The host may take a lock of its own when it hears of a value or a gesture
// and hold it while it restores, saves or processes: no call to the host is
// made under a lock of ours, and nobody waits for the write timer (which may
// be inside such a call) while holding one, nor where the host's own lock may
// be held (a unit is deleted on the thread that changed the board). The
// timer is therefore an object of its own that reads only what it owns, and
// it is stopped and deleted on the message thread. It writes the host
// parameters itself only in a VST3 build with no editor on screen, whose
// wrapper keeps the values for the next block; elsewhere it hands each
// tick's values to the audio thread (VST2 on Linux) or the message thread,
// which write them (JUCE's wrappers destroy the plug-in holding the message
// thread still, and the audio thread does not run then).
class CVWriterNode : public NodeBase
{
public:
    static constexpr int numInputs = 4;
    static constexpr int hiResPeriodMs = 8;
    static constexpr int transportPeriodMs = 33;

    // Parameter k holds the value input k writes into its host parameter.
    enum Parameter
    {
        cv1,
        cv2,
        cv3,
        cv4,
        numParameters
    };

    // The change gestures a switch or a tick began or ended on the unit's
    // host parameters: the caller tells the host (tellHost) on the message
    // thread once it holds no lock of ours, and the processor passes them on
    // from the thread the host takes them on.
    struct Gestures
    {
        PlexionAudioProcessor* processor = nullptr;
        std::array<PXAudioParameterFloat*, numInputs> begun {}, ended {};
        void tellHost() const;
        // The ends only, told from the message thread by the processor (any
        // thread, any lock held); at once without one.
        void endLater() const;
    };

    CVWriterNode (PlexionAudioProcessor* processor, juce::ValueTree state);
    ~CVWriterNode() override;

    static juce::ValueTree createDefaultState();

    // The kind, declared once: its name, and its parameters and jacks in the
    // order of the default tree's "params" and "io" (CVWriterNode.cpp). The default
    // tree, the host parameters' ranges and the panel derive from them.
    static constexpr const char* kindName = "CVWriter";
    static const ParameterTable<numParameters> parameterTable;
    static const JackTable<4> jackTable;
    static const ParameterDeclaration& parameter (Parameter p) { return parameterTable[(size_t) p]; }

    void parameterValueChanged (int parameterIndex, float newValue) override;
    void prepare (double sampleRate, int blockSize, int numChannels) override;
    void render (juce::AudioBuffer<float>& main, juce::AudioBuffer<float>& sideChain, juce::MidiBuffer& midi) override;
    void bindHostParameters (int first) override;
    void restoreConnections() override;
    // The unit writes only while it is on the board and listening: no index
    // it had goes to another unit while it still writes there.
    void attachParameterListeners() override;
    void detachParameterListeners() override;
    // Message thread, on patching (under the callback lock): a gesture begun
    // on an input that is now unpatched ends, told to the host later from
    // the message thread.
    void connectionsChanged() override;

    // Message thread: switches writing on (gestures begun on the connected
    // inputs' parameters, the 8 ms timer started) or off (every open gesture
    // ended, the timer stopped from the message thread soon after). The
    // caller tells the host of the gestures, then hands them back
    // (gesturesTold): an input is written only inside a gesture the host has
    // heard begin, on the parameter the input is bound to now.
    [[nodiscard]] Gestures setWriting (bool on);
    void gesturesTold (const Gestures& told);
    bool isWriting() const noexcept { return writing.load(); }
    bool isWriteTimerRunning() const noexcept;

    // Called on the message thread after writing has been switched off
    // because the host stopped. Set and called on the message thread only.
    std::function<void()> onWriteStopped;

    float getSampledValue (int k) const noexcept;
    int getSampleInterval() const noexcept { return sampleInterval; }
    bool isGestureOpen (int k) const noexcept;

    // Message thread, every 33 ms from the first prepare: watches the host
    // transport, and while writing moves each input's gesture to the
    // parameter it is bound to now (a board change may have moved it) and
    // begins one for an input patched meanwhile. The caller tells the host of
    // the gestures and hands them back (gesturesTold).
    [[nodiscard]] Gestures transportTick();

    // Tests hear of every call of the write timer, on its thread, after it;
    // of every transport tick, at its start; and when stopping the unit's
    // threads waits for a transport tick under way, before the wait.
    static inline std::atomic<void (*)()> writeTickObserver {nullptr};
    static inline std::atomic<void (*)()> transportTickObserver {nullptr};
    static inline std::atomic<void (*)()> releaseWaitsForATick {nullptr};

protected:
    void stopOwnThreads() override;

private:
    class TransportWatch;
    class HostWriter;

    PXAudioParameterFloat* boundParameter (int k) const noexcept;
    void endGesturesOfUnpatchedInputs (Gestures& gestures);
    // Ends the gestures in ended for the writer at once (it writes there no
    // more); the host hears of the ends from the caller.
    void withdrawGestures (const Gestures& ended);
    // What the write timer writes: input k's bound host parameter while the
    // unit is on the board, the input patched and a gesture the host heard
    // begin open on that very parameter. changeWriteTargets makes a change
    // to what they follow and sets them again, under targetsLock.
    void refreshWriteTargets();
    template <typename Change> void changeWriteTargets (Change&& change);

    // The write timer, with the sampled values and targets it writes; shared
    // with the message thread, which stops and deletes it.
    std::shared_ptr<HostWriter> hostWriter;
    HostWriter& writer;
    // The host parameter each open gesture was begun on (message thread).
    std::array<PXAudioParameterFloat*, numInputs> gestureParameters {};
    // The gestures the host has heard begin and not end, and whether the
    // unit is on the board and listening: what the write targets follow.
    // Written and read with the targets under targetsLock (never held
    // around anything else).
    std::array<PXAudioParameterFloat*, numInputs> toldGestures {};
    bool onBoard = false;
    std::mutex targetsLock;
    // Host parameters bound to "cv_1".."cv_4", for the audio and timer threads.
    std::array<std::atomic<PXAudioParameterFloat*>, numInputs> hostParameters {};
    std::atomic<bool> writing {false};
    int sampleInterval = 352;
    int sampleCounter = 0;

    // The unit's 33 ms timer; it lets go of the unit in the unit's destructor
    // and is deleted on the message thread (CVWriterNode.cpp).
    std::shared_ptr<TransportWatch> transportWatch;
    // The transport as the last tick saw it: message thread only. A prepare
    // (on any thread) asks the next tick to start again from "stopped".
    bool wasPlaying = false;
    std::atomic<bool> transportRestart {false};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CVWriterNode)
};
