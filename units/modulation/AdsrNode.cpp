#include "units/modulation/AdsrNode.h"

#include "engine/NodeIO.h"
#include "kit/KRAudioVisualizer.h"
#include "units/MonoOutput.h"

namespace
{
constexpr double longestAttackDecayMs = 10000.0; // longest attack plus longest decay
constexpr double longestReleaseMs = 5000.0;
constexpr float minimumCurve = 1.001f;

// Segment shapes for a segment of n samples, base c > 1: the power in single
// precision, the normalisation in double.
float riseCurve (int k, int n, float c)
{
    if (n <= 1)
        return 1.0f;
    const float x = (float) k / (float) (n - 1);
    return (float) (((double) std::pow (c, x) - 1.0) / ((double) c - 1.0));
}

float fallCurve (int k, int n, float c)
{
    if (n <= 1)
        return 0.0f;
    const float x = 1.0f - (float) k / (float) (n - 1);
    return (float) (((double) std::pow (c, x) - 1.0) / ((double) c - 1.0));
}

// Segment length in whole samples, kept inside the table.
int segmentLength (float ms, float sampleRate, int limit)
{
    const float samples = ms / 1000.0f * sampleRate;
    if (!(samples > 0.0f))
        return 0;
    return (int) juce::jmin ((float) limit, samples);
}

float usableCurve (float c) { return c > minimumCurve ? c : minimumCurve; }

} // namespace

AdsrNode::AdsrNode (PlexionAudioProcessor* p, juce::ValueTree s) : NodeBase ("Adsr", p, std::move (s), &createDefaultState) {}

juce::ValueTree AdsrNode::createDefaultState()
{
    return buildDefaultState ("Adsr",
                              {
                                  {"threshold", 0.0, 1.0, 0.5},
                                  {"attack", 2.5, 5000, 100.0, (double) 0.8f, (double) 0.2f},
                                  {"decay", 2.5, 5000, 400.0, (double) 0.8f, (double) 0.2f},
                                  {"sustain", 0.0, 1.0, 1.0},
                                  {"release", 2.5, 5000, 800.0, (double) 0.9f, (double) 0.1f},
                                  {"curve", 1.001, 10, 5.0},
                              },
                              {{"in", true}, {"out", false}});
}

void AdsrNode::parameterValueChanged (int hostIndex, float normalisedValue)
{
    switch (applyParameterChange (hostIndex, normalisedValue))
    {
        case attack:
        case decay:
            buildAttackDecayTable();
            break;
        case sustain:
        case curve:
            buildAttackDecayTable();
            buildReleaseTable();
            break;
        case releaseTime:
            buildReleaseTable();
            break;
        default:
            break;
    }
}

void AdsrNode::prepare (double newSampleRate, int newBlockSize, int newNumChannels)
{
    NodeBase::prepare (newSampleRate, newBlockSize, newNumChannels);

    makeSilentMonoBuffer (attackDecayTable, (int) (newSampleRate * longestAttackDecayMs / 1000.0));
    makeSilentMonoBuffer (releaseTable, (int) (newSampleRate * longestReleaseMs / 1000.0));
    makeSilentMonoBuffer (outputBuffer, blockSize);
    attackDecayCount = 0;
    releaseCount = 0;

    // The tables were just emptied: build them whatever they held before.
    attackDecayShape = {};
    releaseShape = {};
    buildAttackDecayTable();
    buildReleaseTable();

    if (shouldReattach (outputJack))
        attachOutputJack (outputJack);
}

void AdsrNode::buildAttackDecayTable()
{
    const int size = attackDecayTable.getNumSamples();
    if (size == 0)
        return;

    const int a = segmentLength (getParameterValue (attack), sampleRate, size);
    const int d = segmentLength (getParameterValue (decay), sampleRate, size - a);
    const float s = getParameterValue (sustain);
    const float c = usableCurve (getParameterValue (curve));

    // A rebuild can take milliseconds: a table already built from the same
    // shape (a host resending an unchanged value) is left as it is.
    const TableShape shape {a, d, s, c};
    if (shape == attackDecayShape)
        return;
    attackDecayShape = shape;

    auto* table = attackDecayTable.getWritePointer (0);
    int i = 0;
    for (; i < a; ++i)
        table[i] = riseCurve (i, a, c);
    for (; i < a + d; ++i)
        table[i] = s + (1.0f - s) * fallCurve (i - a, d, c);
    for (; i < size; ++i)
        table[i] = s;
}

void AdsrNode::buildReleaseTable()
{
    const int size = releaseTable.getNumSamples();
    if (size == 0)
        return;

    // The table holds the bare fall; the release scales it by the level it
    // starts from, so every release begins where the envelope stands.
    const int r = segmentLength (getParameterValue (releaseTime), sampleRate, size);
    const float c = usableCurve (getParameterValue (curve));

    const TableShape shape {r, 0, 0.0f, c};
    if (shape == releaseShape)
        return;
    releaseShape = shape;

    auto* table = releaseTable.getWritePointer (0);
    int k = 0;
    for (; k < r; ++k)
        table[k] = fallCurve (k, r, c);
    for (; k < size; ++k)
        table[k] = 0.0f;
}

void AdsrNode::render (juce::AudioBuffer<float>& main, juce::AudioBuffer<float>&, juce::MidiBuffer&)
{
    const auto* peer = getInputJack (0);
    const bool connected = peer != nullptr;

    const float thresholdValue = getParameterValue (threshold);
    const float attackSamples = getParameterValue (attack) / 1000.0f * sampleRate;
    const float decaySamples = getParameterValue (decay) / 1000.0f * sampleRate;
    const float sustainLevel = getParameterValue (sustain);
    const float releaseSamples = getParameterValue (releaseTime) / 1000.0f * sampleRate;

    const int numSamples = juce::jmin (main.getNumSamples(), outputBuffer.getNumSamples());
    const int attackDecaySize = attackDecayTable.getNumSamples();
    const int releaseSize = releaseTable.getNumSamples();
    const float* attackDecayValues = attackDecaySize > 0 ? attackDecayTable.getReadPointer (0) : nullptr;
    const float* releaseValues = releaseSize > 0 ? releaseTable.getReadPointer (0) : nullptr;
    auto* out = outputBuffer.getWritePointer (0);

    float x = 0.0f;
    for (int n = 0; n < numSamples; ++n)
    {
        if (connected)
            x = readJackSample (n, peer);

        if (x > thresholdValue)
            stage = (float) attackDecayCount < attackSamples + decaySamples ? attackDecay : sustaining;
        else
            stage = ((float) releaseCount < releaseSamples && stage != idle) ? releasing : idle;

        float output = 0.0f;
        switch (stage)
        {
            case idle:
                attackDecayCount = 0;
                releaseCount = 0;
                attackStartLevel = 0.0f;
                releaseStartLevel = sustainLevel;
                break;

            case attackDecay:
            {
                if (attackDecayCount == 0)
                    attackStartLevel = lastOutput;
                const float shape =
                    attackDecayValues != nullptr ? attackDecayValues[juce::jmin (attackDecayCount, attackDecaySize - 1)] : 0.0f;
                output = attackStartLevel + (1.0f - attackStartLevel) * shape;
                releaseCount = 0;
                ++attackDecayCount;
                break;
            }

            case sustaining:
                // Holds the level the decay ended at (the sustain level after an
                // attack from idle) while the gate stays on: the count is left
                // alone, and a retriggered envelope does not jump down to the
                // bare sustain level at the end of its decay.
                output = attackStartLevel + (1.0f - attackStartLevel) * sustainLevel;
                break;

            case releasing:
            default:
            {
                if (releaseCount == 0)
                    releaseStartLevel = lastOutput;
                const float shape = releaseValues != nullptr ? releaseValues[juce::jmin (releaseCount, releaseSize - 1)] : 0.0f;
                output = releaseStartLevel * shape;
                attackDecayCount = 0;
                ++releaseCount;
                break;
            }
        }

        lastOutput = output;
        out[n] = output;
    }

    feedMonitor (
        [&] (KRAudioVisualizer& view)
        {
            view.signalActive = connected;
            view.pushBuffer (outputBuffer.getArrayOfReadPointers(), 1, numSamples);
        });
}

void AdsrNode::attachOutputJack (NodeIO* jack) { attachMonoOutput (outputJack, jack, outputBuffer); }
