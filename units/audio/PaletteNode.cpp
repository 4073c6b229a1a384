/*
 * Sets up and runs the Palette equaliser. prepare builds all six bands of the BandEqualizer from
 * the stored parameter values and pushes each one with updateBand. From then on, render first
 * applies the parameters changed since the last block, each through applyChange, which recomputes
 * the touched band's q and pushes only that band. If the block is not bypassed, render then
 * processes the audio and stores one RMS level per meter for the panel.
 */
#include "units/audio/PaletteNode.h"

namespace
{
// Shared by the low cut (high-pass) and high cut (low-pass) bands, both of order cutOrder.
constexpr float cutQ = 2.05f;
constexpr int cutOrder = 6;
// Used for both the low and the low-mid band.
constexpr int lowBandOrder = 4;
// The q prepare gives four bands whatever their type; the first change to a band replaces it with
// bellQ or a shelf q.
constexpr float preparedBandQ = 1.7f;
// Only a change of lowType to shelf gives 1.2; a later lowFreq or lowGain change on the shelf sets
// shelfQ instead.
constexpr float shelfSwitchQ = 1.2f; // low band just switched to a shelf
constexpr float shelfQ = 1.0f;
} // namespace

// 10^(dB/20), e.g. -6 dB gives about 0.501; a NaN fails the comparison and also gives 0.
float gainFromDecibels (float decibels) { return decibels > -100.0f ? std::pow (10.0f, decibels * 0.05f) : 0.0f; }

namespace
{
juce::String decibels (float v, float, float) { return ValueText::withUnit (v, 1, "db"); }
// Hz shown as kHz, e.g. 1500 with two decimals reads "1.50"; fromKilohertz turns a typed kHz value
// back into Hz.
juce::String kilohertz1 (float v, float, float) { return ValueText::withUnit (v / 1000.0f, 1, "khz"); }
juce::String kilohertz2 (float v, float, float) { return ValueText::withUnit (v / 1000.0f, 2, "khz"); }
float fromKilohertz (float n, float, float) { return n * 1000.0f; }
} // namespace

PaletteNode::PaletteNode (PlexionAudioProcessor* p, juce::ValueTree s)
    : NodeBase (kindName, p, std::move (s), &createDefaultState)
{
    for (auto& l : levels)
        l.store (0.0f);
}

const ParameterTable<PaletteNode::numParameters> PaletteNode::parameterTable = declareParameters<numParameters> (
    declare (lcfFreq, "lcf_freq", 12.0, 360.0, 20.0).skew ((double) 0.6f, (double) 0.4f).shows (ValueText::hertz),
    declare (lowType, "low_type", 0.0, 1.0, 0.0),
    declare (lowFreq, "low_freq", 20.0, 1200.0, 60.0).skew ((double) 0.9f, (double) 0.1f).shows (ValueText::hertz),
    declare (lowGain, "low_gain", -16.0, 16.0, 0.0).shows (decibels),
    declare (lowMidFreq, "low_mid_freq", 30.0, 5200.0, 220.0).skew ((double) 0.9f, (double) 0.1f).shows (ValueText::hertz),
    declare (lowMidGain, "low_mid_gain", -16.0, 16.0, 0.0).shows (decibels),
    declare (highMidFreq, "high_mid_freq", 120.0, 12000.0, 1500.0)
        .skew ((double) 0.9f, (double) 0.1f)
        .shows (kilohertz2, fromKilohertz),
    declare (highMidGain, "high_mid_gain", -16.0, 16.0, 0.0).shows (decibels), declare (highType, "high_type", 0.0, 1.0, 0.0),
    declare (highFreq, "high_freq", 800.0, 20000.0, 5000.0).skew ((double) 0.3f, (double) 0.7f).shows (kilohertz1, fromKilohertz),
    declare (highGain, "high_gain", -16.0, 16.0, 0.0).shows (decibels),
    declare (hcfFreq, "hcf_freq", 3000.0, 22000.0, 18000.0)
        .skew ((double) 0.2f, (double) 0.8f)
        .initially (20000.0)
        .shows (kilohertz1, fromKilohertz),
    declare (makeup, "makeup", -16.0, 16.0, 0.0).shows (decibels), declare (bypass, "bypass", 0.0, 1.0, 0.0));

const JackTable<0> PaletteNode::jackTable {};

juce::ValueTree PaletteNode::createDefaultState() { return buildDefaultState (kindName, parameterTable, jackTable, true, false); }

float PaletteNode::bellQ (float g, float f)
{
    // Cut gains give a wider t: 16 dB gives 1.35, -16 dB gives 1.7 + 64 * 0.35 / 32 = 2.4.
    float t = 1.7f; // 0 dB, and a gain that is not a number
    if (g > 0.0f)
        t = 1.35f + (16.0f - g) * 0.35000002f / 16.0f;
    else if (g < 0.0f)
        t = 1.7f + (48.0f - g) * 0.3499999f / 32.0f;

    // The frequency factor shrinks as f rises: at 1 kHz it is 1/log2(105) + 1, about 1.149, so 0
    // dB there gives a q near 1.95.
    return (1.0f / std::log2 (f / 10.0f + 5.0f) + 1.0f) * t;
}

void PaletteNode::applyParameterChanges()
{
    // In parameter order: a band's type before its frequency and gain.
    const auto changes = takeParameterChanges();
    // Stops as soon as no bits are left. When a low band's type and gain change in one block, the
    // gain case runs last and its q wins.
    for (int index = 0; changes != 0 && index < numParameters; ++index)
        if (hasChanged (changes, index))
            applyChange (index);
}

void PaletteNode::applyChange (int index)
{
    // The new value of the changed parameter. The other values of the band are read through
    // value() so q always follows both its frequency and gain.
    const float v = getParameterValue (index);
    auto& bands = equalizer.bands;

    switch (index)
    {
        case lcfFreq:
            bands[lowCutBand].frequency = v;
            equalizer.updateBand (lowCutBand);
            break;

        case lowType:
            bands[lowBand].type = v > 0.5f ? EqBandType::peak : EqBandType::lowShelf;
            // A switch to bell takes the bell q of the current gain and frequency, so the band
            // does not keep the shelf's q.
            bands[lowBand].q = v > 0.5f ? bellQ (value (lowGain), value (lowFreq)) : shelfSwitchQ;
            equalizer.updateBand (lowBand);
            break;

        case lowFreq:
        case lowGain:
            if (index == lowFreq)
                bands[lowBand].frequency = v;
            else
                bands[lowBand].gain = gainFromDecibels (v);
            // bellQ depends on frequency and gain alike, so either change recomputes q.
            bands[lowBand].q = value (lowType) > 0.5f ? bellQ (value (lowGain), value (lowFreq)) : shelfQ;
            equalizer.updateBand (lowBand);
            break;

        case lowMidFreq:
        case lowMidGain:
            if (index == lowMidFreq)
                bands[lowMidBand].frequency = v;
            else
                bands[lowMidBand].gain = gainFromDecibels (v);
            // The mid bands are always given a bell q.
            bands[lowMidBand].q = bellQ (value (lowMidGain), value (lowMidFreq));
            equalizer.updateBand (lowMidBand);
            break;

        case highMidFreq:
        case highMidGain:
            if (index == highMidFreq)
                bands[highMidBand].frequency = v;
            else
                bands[highMidBand].gain = gainFromDecibels (v);
            bands[highMidBand].q = bellQ (value (highMidGain), value (highMidFreq));
            equalizer.updateBand (highMidBand);
            break;

        case highType:
            bands[highBand].type = v > 0.5f ? EqBandType::peak : EqBandType::highShelf;
            bands[highBand].q = v > 0.5f ? bellQ (value (highGain), value (highFreq)) : shelfQ;
            equalizer.updateBand (highBand);
            break;

        case highFreq:
        case highGain:
            if (index == highFreq)
                bands[highBand].frequency = v;
            else
                bands[highBand].gain = gainFromDecibels (v);
            bands[highBand].q = value (highType) > 0.5f ? bellQ (value (highGain), value (highFreq)) : shelfQ;
            equalizer.updateBand (highBand);
            break;

        case hcfFreq:
            bands[highCutBand].frequency = v;
            equalizer.updateBand (highCutBand);
            break;

        case makeup:
            equalizer.setOutputGain (gainFromDecibels (v));
            break;

        // bypass needs no band update; render reads it on every block.
        default:
            break;
    }
}

void PaletteNode::prepare (double newSampleRate, int newBlockSize, int newNumChannels)
{
    NodeBase::prepare (newSampleRate, newBlockSize, newNumChannels);

    equalizer.prepare ((float) newSampleRate, newBlockSize, newNumChannels);

    auto& bands = equalizer.bands;

    bands[lowCutBand].type = EqBandType::highPass;
    // All values come from the stored parameters, so a re-prepare rebuilds every band as the state
    // holds it.
    bands[lowCutBand].frequency = value (lcfFreq);
    bands[lowCutBand].q = cutQ;
    bands[lowCutBand].order = cutOrder;

    bands[lowBand].type = value (lowType) > 0.5f ? EqBandType::peak : EqBandType::lowShelf;
    bands[lowBand].frequency = value (lowFreq);
    bands[lowBand].order = lowBandOrder;
    bands[lowBand].gain = gainFromDecibels (value (lowGain));
    bands[lowBand].q = preparedBandQ;

    bands[lowMidBand].frequency = value (lowMidFreq);
    bands[lowMidBand].gain = gainFromDecibels (value (lowMidGain));
    bands[lowMidBand].order = lowBandOrder;
    bands[lowMidBand].q = preparedBandQ;

    bands[highMidBand].frequency = value (highMidFreq);
    bands[highMidBand].gain = gainFromDecibels (value (highMidGain));
    bands[highMidBand].q = preparedBandQ;

    bands[highBand].type = value (highType) > 0.5f ? EqBandType::peak : EqBandType::highShelf;
    bands[highBand].frequency = value (highFreq);
    bands[highBand].gain = gainFromDecibels (value (highGain));
    bands[highBand].q = preparedBandQ;

    bands[highCutBand].type = EqBandType::lowPass;
    bands[highCutBand].frequency = value (hcfFreq);
    bands[highCutBand].q = cutQ;
    bands[highCutBand].order = cutOrder;

    // Relies on the Band values running 0 to 5 without gaps.
    for (int band = lowCutBand; band <= highCutBand; ++band)
        equalizer.updateBand (band);

    // The stored makeup plays from the first block rather than unity gain.
    equalizer.setOutputGain (gainFromDecibels (value (makeup)));
}

void PaletteNode::render (juce::AudioBuffer<float>& main, juce::AudioBuffer<float>&, juce::MidiBuffer&)
{
    // Applied even while bypassed, so leaving bypass plays with the current settings.
    applyParameterChanges();
    if (value (bypass) > 0.5f)
    {
        for (auto& l : levels)
            l.store (0.0f, std::memory_order_relaxed);
        return;
    }

    equalizer.process (main);

    const int channels = main.getNumChannels();
    // With no channels the meters keep their last values.
    if (channels < 1)
        return;

    const int n = main.getNumSamples();
    for (int i = 0; i < 2; ++i)
    {
        float level = 0.0f;
        if (n > 0)
        {
            // With one channel, meter 1 reads channel 0 as well.
            const float* data = main.getReadPointer (juce::jmin (i, channels - 1));
            double sum = 0.0;
            // Each square is taken in float and summed in double. A steady 0.5 gives sqrt(0.25 n /
            // n) = 0.5.
            for (int k = 0; k < n; ++k)
                sum += (double) (data[k] * data[k]);
            level = (float) std::sqrt (sum / n);
        }
        levels[(size_t) i].store (level, std::memory_order_relaxed);
    }
}
