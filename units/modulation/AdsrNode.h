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
// parameter changes arrive) nor under the processor's callback lock. The
// audio thread takes the parameter marks at the start of a block and asks the
// shared builder thread for tables of the new shape; until they arrive, it
// computes the segments it reads with the very formula the tables hold, so a
// change plays from the next block in every render. The builder publishes
// fresh tables through a single-slot atomic mailbox and frees the ones they
// replace, which come back through a second one: the audio thread neither
// allocates, frees nor locks. The mailboxes outlive the unit while the
// builder works on them: a removed unit's build in flight is finished and
// freed by the builder, and the removal waits for nothing.
class AdsrNode : public NodeBase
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

    // The builder's step for this unit, done at once by the calling thread:
    // builds the tables last asked for, unless the newest ones already have
    // that shape, publishes them for the audio thread's next block and frees
    // tables it handed back. For tests; never on the audio thread.
    void updateTables();

    // Keeps the shared builder thread alive; the processor holds one from its
    // construction to its destruction, so that no unit starts or stops the
    // thread (units are made and deleted under the callback lock).
    static std::shared_ptr<void> keepBuilderAlive();

    // The tables and shape for given settings (segment lengths kept inside
    // the longest segments at that rate). Allocates.
    static Shape shapeFor (float attackMs, float decayMs, float sustainLevel, float releaseMs, float curveBase,
                           double sampleRate);
    static std::unique_ptr<Tables> buildTables (const Shape& shape);
    // Entry k of each table of a shape, as buildTables fills it (reads past
    // the end give the last entry).
    static float attackDecayAt (const Shape& shape, int k) noexcept;
    static float releaseAt (const Shape& shape, int k) noexcept;

    const juce::AudioBuffer<float>& getOutputBuffer() const noexcept { return outputBuffer; }
    // The tables the audio thread reads (null until prepared).
    const Tables* getTables() const noexcept { return current; }
    int getStage() const noexcept { return stage; }

private:
    void takeFreshTables() noexcept;
    Shape currentShape() const noexcept;
    void requestTables (const Shape& shape) noexcept;
    void resetEnvelope() noexcept;

    struct Mailbox;
    struct BuilderThread;
    juce::SharedResourcePointer<BuilderThread> builder;
    juce::ReferenceCountedObjectPtr<Mailbox> mailbox;

    juce::AudioBuffer<float> outputBuffer;

    // Owned by the audio thread while it runs (and by prepare otherwise): the
    // tables it reads, and the shape the current settings ask for. The tables
    // are read only while their shape is that one.
    Tables* current = nullptr;
    Shape liveShape;

    int attackDecayCount = 0;
    int releaseCount = 0;
    int stage = idle;
    float lastOutput = 0.0f;
    float releaseStartLevel = 1.0f;
    float attackStartLevel = 0.0f;
    NodeIO* outputJack = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AdsrNode)
};
