#pragma once

#include "engine/NodeBase.h"
#include "engine/UnitDeclaration.h"

#include <memory>
#include <vector>

// "Adsr": an envelope generator for modulation. Its "in" jack is the gate
// (open while the input is above "threshold"); "out" carries the envelope.
// The curved segments are read from tables built whenever a time, the
// sustain level or the curve changes.
//
// Table hand-over: building a table takes milliseconds at high rates, so it
// never runs on the audio thread (which, in VST3, is also where the host's
// parameter changes arrive). The audio thread takes the parameter marks at
// the start of a block and asks the shared builder thread for new tables;
// the builder builds them into memory of their own and publishes them, and
// the audio thread swaps them in at the start of a later block. Both sides
// pass pointers through two single-slot atomic mailboxes (fresh tables one
// way, the tables they replace back for freeing), so the audio thread
// neither allocates, frees nor locks.
class AdsrNode : public NodeBase, private juce::TimeSliceClient
{
public:
    enum Parameter
    {
        threshold,
        attack,
        decay,
        sustain,
        releaseTime,
        curve,
        numParameters
    };

    enum Stage
    {
        idle = 0,
        attackDecay = 1,
        sustaining = 2,
        releasing = 3
    };

    // What a pair of tables is built from: segment lengths in samples, the
    // sustain level and the curve.
    struct Shape
    {
        int attack = 0, decay = 0, release = 0;
        float level = 0.0f, curve = 0.0f;
        bool operator== (const Shape& o) const
        {
            return attack == o.attack && decay == o.decay && release == o.release && level == o.level && curve == o.curve;
        }
        bool operator!= (const Shape& o) const { return !(*this == o); }
    };

    // The attack rising to 1, the decay falling to the sustain level, then
    // that level once more; the bare release fall, then 0. Reads past the end
    // take the last entry, so the tables hold only the segments.
    struct Tables
    {
        Shape shape;
        std::vector<float> attackDecay, release;
    };

    AdsrNode (PlexionAudioProcessor* processor, juce::ValueTree state);
    ~AdsrNode() override;

    static juce::ValueTree createDefaultState();

    // The kind, declared once: its name, and its parameters and jacks in the
    // order of the default tree's "params" and "io" (AdsrNode.cpp). The default
    // tree, the host parameters' ranges and the panel derive from them.
    static constexpr const char* kindName = "Adsr";
    static const ParameterTable<numParameters> parameterTable;
    static const JackTable<2> jackTable;
    static const ParameterDeclaration& parameter (Parameter p) { return parameterTable[(size_t) p]; }
    // Value texts: the threshold to 0.01, times in milliseconds to 0.1, the
    // curve to 0.1.
    static juce::String thresholdText (float v, float min, float max);
    static juce::String timeText (float v, float min, float max);
    static juce::String curveText (float v, float min, float max);

    void prepare (double sampleRate, int blockSize, int numChannels) override;
    void render (juce::AudioBuffer<float>& main, juce::AudioBuffer<float>& sideChain, juce::MidiBuffer& midi) override;
    void attachOutputJack (NodeIO* jack) override;

    // Builds tables for the current parameter values, unless the newest ones
    // already have that shape, and publishes them for the audio thread's next
    // block. Also frees tables the audio thread has handed back. Runs on the
    // builder thread (and in tests), never on the audio thread.
    void updateTables();

    // The tables and shape for given settings (segment lengths kept inside
    // the longest segments at that rate). Allocates.
    static Shape shapeFor (float attackMs, float decayMs, float sustainLevel, float releaseMs, float curveBase,
                           double sampleRate);
    static std::unique_ptr<Tables> buildTables (const Shape& shape);

    const juce::AudioBuffer<float>& getOutputBuffer() const noexcept { return outputBuffer; }
    // The tables the audio thread reads (null until prepared).
    const Tables* getTables() const noexcept { return current; }
    int getStage() const noexcept { return stage; }

private:
    int useTimeSlice() override;
    void takeFreshTables() noexcept;
    Shape currentShape() const;
    void resetEnvelope() noexcept;

    struct BuilderThread;
    juce::SharedResourcePointer<BuilderThread> builder;

    juce::AudioBuffer<float> outputBuffer;

    // Owned by the audio thread while it runs (and by prepare otherwise).
    Tables* current = nullptr;
    // Builder to audio thread: fresh tables; audio thread to builder: the
    // tables they replaced. Each holds one pointer at most.
    std::atomic<Tables*> pending {nullptr};
    std::atomic<Tables*> retired {nullptr};
    std::atomic<bool> rebuildWanted {false};

    // The builder's own records, under buildLock (never taken by the audio thread).
    juce::CriticalSection buildLock;
    Shape newestShape;
    double tableRate = 0.0;

    int attackDecayCount = 0;
    int releaseCount = 0;
    int stage = idle;
    float lastOutput = 0.0f;
    float releaseStartLevel = 1.0f;
    float attackStartLevel = 0.0f;
    NodeIO* outputJack = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AdsrNode)
};
