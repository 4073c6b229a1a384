/*
 * Follows the level of the main or side-chain input and offers it as one mono modulation output.
 * Each block sums the first two channels into a detector buffer and passes it through a low-pass
 * and then a high-pass biquad. The absolute value is followed with separate rise and fall
 * fractions and shaped by tanh. Parameter callbacks may come from any thread: attack and release
 * become atomic coefficients, and cut-off changes only raise flags that the audio thread applies
 * at its next render. prepare must run before render, because it sizes the buffers and creates the
 * coefficient sets that later settings rewrite in place.
 */
#include "units/modulation/EnvFollowerNode.h"

#include "engine/NodeIO.h"
#include "dsp/CutoffLimit.h"
#include "units/MonoOutput.h"

namespace
{
// 1/sqrt(2) is the Q that gives each second-order section a Butterworth response, flat in the pass
// band.
constexpr float butterworthQ = 0.70710677f;
}

EnvFollowerNode::EnvFollowerNode (PlexionAudioProcessor* p, juce::ValueTree s)
    : NodeBase (kindName, p, std::move (s), &createDefaultState)
{
    signalFeed = std::make_shared<SignalFeed>();
}

const ParameterTable<EnvFollowerNode::numParameters> EnvFollowerNode::parameterTable = declareParameters<numParameters> (
    declare (attack, "attack", 0.5, 0.995, 0.8).shows (timeText, ValueText::fromPercentOfRange),
    declare (releaseTime, "release", 0.999, 0.99998, 0.9995).shows (timeText, ValueText::fromPercentOfRange),
    declare (lpCutoff, "lp_cutoff", 20.0, 20000.0, 20000.0).skew (0.8, 0.1).shows (ValueText::hertz),
    declare (hpCutoff, "hp_cutoff", 20.0, 20000.0, 20.0).skew (0.8, 0.1).shows (ValueText::hertz),
    declare (amp, "amp", -1.0, 1.0, 1.0).shows (ValueText::percent, ValueText::fromPercent),
    declare (useSideChain, "use_sc", 0.0, 1.0, 0.0));

const JackTable<1> EnvFollowerNode::jackTable {{{"out", false}}};

juce::ValueTree EnvFollowerNode::createDefaultState() { return buildDefaultState (kindName, parameterTable, jackTable); }

juce::String EnvFollowerNode::timeText (float v, float min, float max)
{
    const float range = max - min;
    // A zero range shows 0 instead of dividing by zero. For attack, v = 0.8 in 0.5..0.995 gives
    // 0.3 * 100 / 0.495, which is about 60.6, shown as 61%.
    const float share = range != 0.0f ? (v - min) * 100.0f / range : 0.0f;
    return ValueText::number (ValueText::rounded (share, 0)) + "%";
}

float EnvFollowerNode::limitCutoff (float cutoff, float rate) noexcept { return limitCutoffToAudioBand (cutoff, (double) rate); }

void EnvFollowerNode::updateCoefficients()
{
    // Each coefficient is one minus its parameter, so a higher setting means a slower envelope.
    // Attack 0.8 gives rise 0.2, closing 20% of the gap per sample. Release 0.9995 gives fall
    // 0.0005, a slow decay.
    riseCoefficient.store (1.0f - getParameterValue (attack));
    fallCoefficient.store (1.0f - getParameterValue (releaseTime));
}

void EnvFollowerNode::setLowPass()
{
    *filters.get<0>().coefficients = juce::dsp::IIR::ArrayCoefficients<float>::makeLowPass (
        sampleRate, limitCutoff (getParameterValue (lpCutoff), sampleRate), butterworthQ);
}

void EnvFollowerNode::setHighPass()
{
    *filters.get<1>().coefficients = juce::dsp::IIR::ArrayCoefficients<float>::makeHighPass (
        sampleRate, limitCutoff (getParameterValue (hpCutoff), sampleRate), butterworthQ);
}

void EnvFollowerNode::parameterValueChanged (int hostIndex, float normalisedValue)
{
    // "p_value" of the side-chain switch holds the whole number, the value
    // map the host's value.
    const int changed =
        applyParameterChange (hostIndex, normalisedValue,
                              [] (int index) { return index == useSideChain ? Rounding::storedValueOnly : Rounding::none; });

    // amp and use_sc are read directly in render, so they need no follow-up here.
    switch (changed)
    {
        case attack:
        case releaseTime:
            updateCoefficients();
            break;
        case lpCutoff:
            // The release store pairs with the acquire exchange in render.
            lowPassChanged.store (true, std::memory_order_release);
            break;
        case hpCutoff:
            highPassChanged.store (true, std::memory_order_release);
            break;
        default:
            break;
    }
}

void EnvFollowerNode::prepare (double newSampleRate, int newBlockSize, int newNumChannels)
{
    NodeBase::prepare (newSampleRate, newBlockSize, newNumChannels);

    // render clamps its sample count to outputBuffer, so a block longer than the prepared size is
    // cut short.
    makeSilentMonoBuffer (detectorBuffer, blockSize);
    makeSilentMonoBuffer (outputBuffer, blockSize);

    // Recomputed here so that a fresh prepare starts from the current attack and release.
    updateCoefficients();

    // Biquad coefficient sets of their own, made once, then their states sized
    // and cleared; every later setting rewrites these sets in place.
    for (auto* coefficients : {&filters.get<0>().coefficients, &filters.get<1>().coefficients})
        if (*coefficients == nullptr)
            *coefficients = new juce::dsp::IIR::Coefficients<float> (1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f);
    // Pending flags are dropped because the two calls below already apply the current cut-offs at
    // the new sample rate.
    lowPassChanged.store (false);
    highPassChanged.store (false);
    setLowPass();
    setHighPass();
    // Clears the filter states left from the previous rate or stream.
    filters.reset();

    // Re-exposes the freshly sized buffer on the recorded jack.
    if (shouldReattach (outputJack))
        attachOutputJack (outputJack);
}

void EnvFollowerNode::render (juce::AudioBuffer<float>& main, juce::AudioBuffer<float>& sideChain, juce::MidiBuffer&)
{
    if (lowPassChanged.exchange (false, std::memory_order_acquire))
        setLowPass();
    if (highPassChanged.exchange (false, std::memory_order_acquire))
        setHighPass();

    // The side-chain is used only when use_sc is above 0.5 and the host actually supplies
    // side-chain channels and samples; otherwise the main input is used.
    bool useSide = getParameterValue (useSideChain) > 0.5f;
    const float ampValue = getParameterValue (amp);
    if (sideChain.getNumChannels() == 0 || sideChain.getNumSamples() == 0)
        useSide = false;

    const auto& source = useSide ? sideChain : main;
    const int numSamples = juce::jmin (main.getNumSamples(), outputBuffer.getNumSamples());
    // If main has 512 samples and the side-chain 256, detector samples 256..511 are zeroed below.
    const int count = juce::jmin (source.getNumSamples(), numSamples);

    // Mono detector: the plain sum of the first two channels.
    auto* detector = detectorBuffer.getWritePointer (0);
    if (count > 0 && source.getNumChannels() > 0)
    {
        juce::FloatVectorOperations::copy (detector, source.getReadPointer (0), count);
        // A mono source uses channel 0 alone. Channels past the second are ignored, and a stereo
        // sum can reach twice one channel's level.
        if (source.getNumChannels() > 1)
            juce::FloatVectorOperations::add (detector, source.getReadPointer (1), count);
    }
    if (count < numSamples)
        juce::FloatVectorOperations::clear (detector + juce::jmax (0, count), numSamples - juce::jmax (0, count));

    // Only this block's samples pass the filters.
    if (numSamples > 0)
    {
        juce::dsp::AudioBlock<float> block (detectorBuffer);
        auto blockPart = block.getSubBlock (0, (size_t) numSamples);
        filters.process (juce::dsp::ProcessContextReplacing<float> (blockPart));

        // A NaN or infinity that reached the filters stays in their states
        // and would hold the envelope still for good: they start again from
        // silence, and the envelope from 0.
        if (!std::isfinite (detector[numSamples - 1]) || !std::isfinite (envelope))
        {
            filters.reset();
            envelope = 0.0f;
        }
    }

    const float rise = riseCoefficient.load (std::memory_order_relaxed);
    const float fall = fallCoefficient.load (std::memory_order_relaxed);
    auto* out = outputBuffer.getWritePointer (0);
    for (int n = 0; n < numSamples; ++n)
    {
        // When x equals the envelope, the envelope stays unchanged.
        const float x = std::abs (detector[n]);
        if (x > envelope)
            envelope = envelope + (x - envelope) * rise;
        else if (x < envelope)
            envelope = envelope - (envelope - x) * fall;
        // tanh bounds the output to -1..1. With envelope 0.1 and amp 1 the output is tanh(0.3),
        // about 0.29, and a negative amp inverts it.
        out[n] = std::tanh (envelope * 3.0f * ampValue);
    }

    signalFeed->push (outputBuffer.getArrayOfReadPointers(), 1, numSamples);
}

// outputJack is the jack that prepare re-attaches later.
void EnvFollowerNode::attachOutputJack (NodeIO* jack) { attachMonoOutput (outputJack, jack, outputBuffer); }
