#pragma once

#include "engine/NodeBase.h"

// "Adsr": an envelope generator for modulation. Its "in" jack is the gate
// (open while the input is above "threshold"); "out" carries the envelope.
// The curved segments are read from tables rebuilt whenever a time, the
// sustain level or the curve changes.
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
        curve
    };

    enum Stage
    {
        idle = 0,
        attackDecay = 1,
        sustaining = 2,
        releasing = 3
    };

    AdsrNode (PlexionAudioProcessor* processor, juce::ValueTree state);

    static juce::ValueTree createDefaultState();

    void parameterValueChanged (int parameterIndex, float newValue) override;
    void prepare (double sampleRate, int blockSize, int numChannels) override;
    void render (juce::AudioBuffer<float>& main, juce::AudioBuffer<float>& sideChain, juce::MidiBuffer& midi) override;
    void attachOutputJack (NodeIO* jack) override;

    // Rewrite a whole table in place from the current parameter values.
    void buildAttackDecayTable();
    void buildReleaseTable();

    const juce::AudioBuffer<float>& getOutputBuffer() const noexcept { return outputBuffer; }
    const juce::AudioBuffer<float>& getAttackDecayTable() const noexcept { return attackDecayTable; }
    const juce::AudioBuffer<float>& getReleaseTable() const noexcept { return releaseTable; }
    int getStage() const noexcept { return stage; }

private:
    // What a table was last built from: segment lengths, sustain level, curve
    // (a length of -1 means not built).
    struct TableShape
    {
        int first = -1, second = -1;
        float level = 0.0f, curve = 0.0f;
        bool operator== (const TableShape& o) const
        {
            return first == o.first && second == o.second && level == o.level && curve == o.curve;
        }
    };

    juce::AudioBuffer<float> attackDecayTable, releaseTable, outputBuffer;
    TableShape attackDecayShape, releaseShape;
    int attackDecayCount = 0;
    int releaseCount = 0;
    int stage = idle;
    float lastOutput = 1.0f;
    float releaseStartLevel = 1.0f;
    float attackStartLevel = 0.0f;
    NodeIO* outputJack = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AdsrNode)
};
