#include "units/modulation/LFONode.h"

#include "engine/NodeIO.h"
#include "engine/PlexionAudioProcessor.h"
#include "engine/Random.h"
#include "units/MonoOutput.h"
#include "dsp/Wavetables.h"

namespace
{
constexpr std::array<const char*, LFONode::numOutputs> outputNames {"halfRate", "normalRate", "doubleRate"};
constexpr std::array<float, LFONode::numOutputs> rateMultipliers {0.5f, 1.0f, 2.0f};
constexpr float tableLength = (float) lfoTableSize;

// Keeps a table phase in [0, 1024): one period up or down per sample covers
// every rate the unit can run at; anything further off (a stale sample count
// of the random waveform, a NaN) is folded back.
inline float wrapPhase (float phase) noexcept
{
    if (phase >= tableLength)
        phase -= tableLength;
    if (phase < 0.0f)
        phase += tableLength;
    if (!(phase >= 0.0f && phase < tableLength))
    {
        phase = std::fmod (phase, tableLength);
        if (phase < 0.0f)
            phase += tableLength;
        if (!(phase >= 0.0f && phase < tableLength))
            phase = 0.0f;
    }
    return phase;
}
} // namespace

namespace
{
juce::String hertz2 (float v, float, float) { return ValueText::withUnit (v, 2, "hz"); }
} // namespace

LFONode::LFONode (PlexionAudioProcessor* owner, juce::ValueTree tree)
    : NodeBase (kindName, owner, std::move (tree), &createDefaultState)
{
}

const ParameterTable<LFONode::numParameters> LFONode::parameterTable = declareParameters<numParameters> (
    declare (waveform, "waveform", 0.0, 4.0, 0.0),
    declare (rate, "rate", 0.0, 10.0, 3.0).shows (hertz2).steps ({"0hz", "1.6", "3.2", "5hz", "6.8", "8.4", "10hz"}),
    declare (amp, "amp", 0.0, 1.0, 0.5).shows (ValueText::percent, ValueText::fromPercent));

const JackTable<3> LFONode::jackTable {{{"halfRate", false}, {"normalRate", false}, {"doubleRate", false}}};

juce::ValueTree LFONode::createDefaultState() { return buildDefaultState (kindName, parameterTable, jackTable); }

void LFONode::parameterValueChanged (int parameterIndex, float newValue)
{
    // The callback may run on any thread while process advances the phases,
    // so the reset to 0 is handed to the audio thread, which applies it at
    // its next sample.
    const auto waveformIsWhole = [] (int index) { return index == waveform ? Rounding::storedValueAndMap : Rounding::none; };
    if (applyParameterChange (parameterIndex, newValue, waveformIsWhole) == waveform)
        phaseResetRequested.store (true, std::memory_order_release);
}

void LFONode::prepare (double newSampleRate, int newBlockSize, int newNumChannels)
{
    NodeBase::prepare (newSampleRate, newBlockSize, newNumChannels);

    for (auto& b : buffers)
        makeSilentMonoBuffer (b, newBlockSize);

    for (auto* jack : outputJacks)
        if (shouldReattach (jack))
            attachOutputJack (jack);
}

void LFONode::attachOutputJack (NodeIO* jack)
{
    for (int i = 0; i < numOutputs; ++i)
    {
        if (jack->getName() == outputNames[(size_t) i])
        {
            exposeBuffer (*jack, buffers[(size_t) i]);
            outputJacks[(size_t) i] = jack;
            return;
        }
    }
}

float LFONode::getBpm() const { return processor != nullptr ? (float) processor->getPositionInfo().bpm : 120.0f; }

void LFONode::reseed (double ppqPosition)
{
    // The phase follows the position within the current beat, so a restarted
    // transport lines the oscillator up with the beat grid.
    const float ppq = (float) ppqPosition;
    const float p = (ppq - std::floor (ppq)) * tableLength;
    for (int i = 0; i < numOutputs; ++i)
        phases[(size_t) i] = wrapPhase (p * rateMultipliers[(size_t) i]);
}

void LFONode::resetPhasesIfRequested() noexcept
{
    if (phaseResetRequested.exchange (false, std::memory_order_acquire))
        phases.fill (0.0f);
}

void LFONode::render (juce::AudioBuffer<float>& main, juce::AudioBuffer<float>&, juce::MidiBuffer&)
{
    const int numSamples = juce::jmin (main.getNumSamples(), buffers[0].getNumSamples());

    // A "waveform" change made before this block resets the phases before the
    // host sync, which may then reseed them; one made during the block lands
    // at the next sample (below).
    resetPhasesIfRequested();

    if (processor != nullptr && !processor->isStandalone())
    {
        const auto& position = processor->getPositionInfo();
        if (!position.isPlaying)
            syncArmed = true;
        else if (syncArmed)
        {
            syncArmed = false;
            reseed (position.ppqPosition);
        }
    }

    const float rateHz = getParameterValue (rate);
    if (rateHz == 0.0f)
    {
        for (auto& b : buffers)
            b.clear();
        return;
    }

    const float amplitude = getParameterValue (amp);
    switch ((int) getParameterValue (waveform))
    {
        case 0:
            processTable (lfoSineTable(), numSamples, rateHz, amplitude);
            break;
        case 1:
            processTable (lfoTriangleTable(), numSamples, rateHz, amplitude);
            break;
        case 2:
            processTable (lfoSquareTable(), numSamples, rateHz, amplitude);
            break;
        case 3:
            processTable (lfoSawTable(), numSamples, rateHz, amplitude);
            break;
        case 4:
            processRandom (numSamples, rateHz, amplitude);
            break;
        default:
            // A stored waveform outside the list has no shape: silence.
            for (auto& b : buffers)
                b.clear();
            break;
    }
}

void LFONode::processRandom (int numSamples, float rateHz, float amplitude)
{
    const float threshold = sampleRate / rateHz * 0.25f;
    std::array<float*, numOutputs> out {buffers[0].getWritePointer (0), buffers[1].getWritePointer (0),
                                        buffers[2].getWritePointer (0)};

    for (int n = 0; n < numSamples; ++n)
    {
        resetPhasesIfRequested();
        for (int k = 0; k < numOutputs; ++k)
        {
            auto& phase = phases[(size_t) k];
            phase += rateMultipliers[(size_t) k];
            if (phase > threshold)
            {
                heldValues[(size_t) k] = 2.0f * ((float) pxRand() / (float) pxRandMax) - 1.0f;
                phase -= threshold;
            }
            out[(size_t) k][n] = amplitude * heldValues[(size_t) k];
        }
    }
}

void LFONode::processTable (const juce::dsp::LookupTable<float>& table, int numSamples, float rateHz, float amplitude)
{
    std::array<float*, numOutputs> out {buffers[0].getWritePointer (0), buffers[1].getWritePointer (0),
                                        buffers[2].getWritePointer (0)};
    std::array<float, numOutputs> increments {};
    for (int k = 0; k < numOutputs; ++k)
        increments[(size_t) k] = (rateHz * rateMultipliers[(size_t) k] * tableLength) / sampleRate;

    for (int n = 0; n < numSamples; ++n)
    {
        resetPhasesIfRequested();
        for (int k = 0; k < numOutputs; ++k)
        {
            auto& phase = phases[(size_t) k];
            phase = wrapPhase (phase + increments[(size_t) k]);
            out[(size_t) k][n] = amplitude * table.getUnchecked (phase);
        }
    }
}
