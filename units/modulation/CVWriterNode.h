#pragma once

#include "engine/NodeBase.h"
#include "engine/UnitDeclaration.h"

#include <array>
#include <functional>

class PXAudioParameterFloat;

// "CVWriter": records its four modulation inputs into host automation. While
// writing is on, the audio thread samples each input about every 5 ms and an
// 8 ms high-resolution timer sets the host parameters bound to "cv_1".."cv_4"
// inside change gestures. A 33 ms message-thread timer (the transport watch)
// switches writing off when the host stops playing. The unit may be prepared
// and deleted on any thread but the audio thread while that timer runs.
class CVWriterNode : public NodeBase, public juce::HighResolutionTimer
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
    // Message thread, on patching: a gesture begun on an input that is now
    // unpatched ends.
    void connectionsChanged() override;

    // Message thread: switches writing on (gestures begun on the connected
    // inputs' parameters, 8 ms timer started) or off (every open gesture
    // ended, timer stopped).
    void setWriting (bool on);
    bool isWriting() const noexcept { return writing.load(); }

    // Called on the message thread after writing has been switched off
    // because the host stopped. Set and called on the message thread only.
    std::function<void()> onWriteStopped;

    float getSampledValue (int k) const noexcept;
    int getSampleInterval() const noexcept { return sampleInterval; }
    bool isGestureOpen (int k) const noexcept;

    // Message thread, every 33 ms from the first prepare: watches the host
    // transport. High-resolution timer thread, every 8 ms: pushes the sampled
    // values to the host.
    void transportTick();
    void hiResTimerCallback() override;

private:
    class TransportWatch;

    PXAudioParameterFloat* boundParameter (int k) const noexcept;
    void endOpenGestures();
    void endGesturesOfUnpatchedInputs();

    std::array<std::atomic<float>, numInputs> sampledValues {};
    // The host parameter each open gesture was begun on (message thread).
    std::array<PXAudioParameterFloat*, numInputs> gestureParameters {};
    // Host parameters bound to "cv_1".."cv_4", for the audio and timer threads.
    std::array<std::atomic<PXAudioParameterFloat*>, numInputs> hostParameters {};
    std::atomic<bool> writing {false};
    int sampleInterval = 352;
    int sampleCounter = 0;

    // The unit's 33 ms timer; it lets go of the unit in the unit's destructor
    // and is deleted on the message thread (CVWriterNode.cpp).
    TransportWatch* transportWatch = nullptr;
    // The transport as the last tick saw it: message thread only. A prepare
    // (on any thread) asks the next tick to start again from "stopped".
    bool wasPlaying = false;
    std::atomic<bool> transportRestart {false};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CVWriterNode)
};
