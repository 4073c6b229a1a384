/*
 * Implements the Sweep unit: the tables below declare its parameters and jacks, prepare tunes the
 * ladder from the stored parameters and clears all state, and render filters at most the first two
 * channels. After filtering, render compares the summed RMS of the block before and after the
 * ladder, smooths both across blocks, and ramps a compensation factor toward their ratio. It then
 * applies the output gain. The level followers and the compensation factor persist between blocks;
 * prepare and a non-finite block reset them.
 */
#include "units/audio/SweepNode.h"

#include "dsp/CutoffLimit.h"

namespace
{
struct JackRange
{
    float min, max;
};

// Modulation ranges for the three jacks, the same as the matching parameters' ranges.
constexpr JackRange cutoffRange {60.0f, 20000.0f};
constexpr JackRange qRange {0.0f, SweepNode::maxQ};
constexpr JackRange driveRange {1.0f, 4.0f};
constexpr float modulationDepth = 0.5f;
} // namespace

namespace
{
// Drive shows where it stands in its range.
juce::String driveText (float v, float min, float max)
{
    // Maps drive linearly to 0–100 % of its range; e.g. 2.5 in 1..4 gives (1.5 / 3) * 100 = 50%. A
    // zero-width range shows 0% instead of dividing by zero.
    return ValueText::withUnit (max > min ? ((v - min) / (max - min)) * 100.0f : 0.0f, 0, "%");
}
} // namespace

SweepNode::SweepNode (PlexionAudioProcessor* p, juce::ValueTree s) : NodeBase (kindName, p, std::move (s), &createDefaultState) {}

const ParameterTable<SweepNode::numParameters> SweepNode::parameterTable = declareParameters<numParameters> (
    declare (cutoff, "cutoff", 60.0, 20000.0, 2000.0).skew ((double) 0.8f, (double) 0.1f).shows (ValueText::hertz),
    declare (q, "q", 0.0, (double) maxQ, (double) 0.05f).shows (ValueText::percent, ValueText::fromPercent),
    declare (drive, "drive", 1.0, 4.0, 1.0).shows (driveText, ValueText::fromPercentOfRange),
    declare (gain, "gain", (double) 0.2f, (double) 1.8f, 1.0).shows (ValueText::percent, ValueText::fromPercent),
    declare (type, "type", 0.0, 2.0, 0.0), declare (slope, "slope", 0.0, 1.0, 1.0).initially (0.0),
    declare (bypass, "bypass", 0.0, 1.0, 0.0));

const JackTable<3> SweepNode::jackTable {{{"cutoff", true}, {"q", true}, {"drive", true}}};

juce::ValueTree SweepNode::createDefaultState() { return buildDefaultState (kindName, parameterTable, jackTable); }

// Only an exact type of 0 gives low-pass and exactly 1 gives band-pass; any other value, such as
// 2, gives high-pass. Any non-zero slope selects the 24 dB variant.
juce::dsp::LadderFilterMode SweepNode::getFilterMode() const
{
    using Mode = juce::dsp::LadderFilterMode;
    const float t = getParameterValue (type);
    const bool steep = getParameterValue (slope) != 0.0f;

    if (t == 0.0f)
        return steep ? Mode::LPF24 : Mode::LPF12;
    if (t == 1.0f)
        return steep ? Mode::BPF24 : Mode::BPF12;
    return steep ? Mode::HPF24 : Mode::HPF12;
}

// Uses the sampleRate member, so it only gives a correct limit after NodeBase::prepare has stored
// the new rate.
void SweepNode::setCutoff (float hz) { ladder.setCutoffFrequencyHz (limitCutoffBelowNyquist (hz, sampleRate)); }

void SweepNode::prepare (double newSampleRate, int newBlockSize, int newNumChannels)
{
    NodeBase::prepare (newSampleRate, newBlockSize, newNumChannels);

    // The ladder is always prepared for two channels, matching render, which processes at most
    // two. The block size is kept at least 1.
    ladder.prepare ({newSampleRate, (juce::uint32) juce::jmax (1, newBlockSize), 2});
    setCutoff (getParameterValue (cutoff));
    ladder.setResonance (getParameterValue (q));
    ladder.setDrive (getParameterValue (drive));
    ladder.setMode (getFilterMode());
    // Starts at the settings, from rest, whatever ran before.
    ladder.reset();
    resetLevels();
}

void SweepNode::resetLevels()
{
    levelCompensation = 1.0f;
    inputLevel = 0.0f;
    outputLevel = 0.0f;
}

void SweepNode::render (juce::AudioBuffer<float>& main, juce::AudioBuffer<float>&, juce::MidiBuffer&)
{
    // Only the mode is set here, and only when type or slope changed; cutoff, q and drive are set
    // again on every block.
    if (const auto changes = takeParameterChanges(); hasChanged (changes, type) || hasChanged (changes, slope))
        ladder.setMode (getFilterMode());

    // A bypassed block leaves the buffer, ladder and level followers untouched.
    if (getParameterValue (bypass) > 0.5f)
        return;

    const int n = main.getNumSamples();
    const int channels = juce::jmin (main.getNumChannels(), 2);

    float cutoffValue = getParameterValue (cutoff);
    float qValue = getParameterValue (q);
    float driveValue = getParameterValue (drive);
    const float gainValue = getParameterValue (gain);

    const NodeIO* cutoffPeer = getInputJack (cutoffJack);
    const NodeIO* qPeer = getInputJack (qJack);
    const NodeIO* drivePeer = getInputJack (driveJack);

    // Settings are handed over every 16 samples; as nothing is filtered in
    // between, those of the last offset hold for the whole block.
    for (int i = 0; i < n; i += modulationInterval)
    {
        if (cutoffPeer != nullptr)
            cutoffValue = modulatedValue (getParameterValue (cutoff), readJackSample (i, cutoffPeer), cutoffRange.min,
                                          cutoffRange.max, modulationDepth);
        if (qPeer != nullptr)
            qValue = modulatedValue (getParameterValue (q), readJackSample (i, qPeer), qRange.min, qRange.max, modulationDepth);
        if (drivePeer != nullptr)
            driveValue = modulatedValue (getParameterValue (drive), readJackSample (i, drivePeer), driveRange.min, driveRange.max,
                                         modulationDepth);

        setCutoff (cutoffValue);
        ladder.setResonance (qValue);
        ladder.setDrive (driveValue);
    }

    // The sum of the per-channel RMS values, measured before filtering.
    float inSum = 0.0f;
    for (int ch = 0; ch < channels; ++ch)
        inSum += main.getRMSLevel (ch, 0, n);

    if (n > 0 && channels > 0)
    {
        juce::dsp::AudioBlock<float> block (main.getArrayOfWritePointers(), (size_t) channels, (size_t) n);
        ladder.process (juce::dsp::ProcessContextReplacing<float> (block));
    }

    float outSum = 0.0f;
    for (int ch = 0; ch < channels; ++ch)
        outSum += main.getRMSLevel (ch, 0, n);

    // A non-finite input sample leaves the ladder's state and the level
    // followers non-finite: both start afresh, so the block after it is clean
    // and the compensation works again.
    if (!std::isfinite (inSum) || !std::isfinite (outSum) || !std::isfinite (levelCompensation))
    {
        ladder.reset();
        resetLevels();
        inSum = outSum = 0.0f;
    }

    // Each block moves a follower 30 % of the way to the new sum; from rest, a steady input of 1
    // reads 0.3, then 0.51.
    inputLevel = 0.3f * inSum + 0.7f * inputLevel;
    outputLevel = 0.7f * outputLevel + 0.3f * outSum;

    // When the filter halves the level the factor becomes 2; any larger ratio is capped at 2, and
    // a silent output gives 1.
    float c = outputLevel > 0.0f ? inputLevel / outputLevel : 1.0f;
    c = juce::jmin (c, 2.0f);

    // The ramp runs from the previous block's factor to the new one, so a change in compensation
    // never steps within the signal.
    if (n > 0)
        for (int ch = 0; ch < channels; ++ch)
            main.applyGainRamp (ch, 0, n, levelCompensation, c);
    levelCompensation = c;

    // The output gain comes after compensation, so compensation does not cancel it.
    for (int ch = 0; ch < channels; ++ch)
        main.applyGain (ch, 0, n, gainValue);
}
