/*
 * Runs a reverb with a reversed path beside the forward one, in place on the main buffer. The host
 * thread only sets bits in pendingChanges; render applies them at the start of each block, follows
 * the tempo, then cuts the block into pieces no longer than the prepared work blocks for
 * processRange. There each sample splits into a dry part, a forward share and a reverse share. The
 * reverse share is recorded into a per-channel loop, read backwards and echoed by delay lines. The
 * forward and reversed signals then pass through the lanes of a QuadReverbTank, are blended,
 * filtered and added to the dry part; render does nothing until prepare has built the loops and
 * echoes.
 */
#include "units/audio/NimbrelNode.h"

#include "engine/PlexionAudioProcessor.h"
#include "dsp/CutoffLimit.h"
#include "dsp/Finite.h"

#include <cmath>

namespace
{
// Length in samples of each fade at the ends of a loop pass; the window holds 2 * fadeLength + 1
// points.
constexpr int fadeLength = 64;

// Wraps a whole-number position into [0, length).
inline float wrapInto (float position, float length) noexcept
{
    // processRange only steps one sample past an end, so each loop runs at most once there;
    // farther positions take one pass per length.
    while (position < 0.0f)
        position += length;
    while (position >= length)
        position -= length;
    return position;
}
} // namespace

//==============================================================================
ReverseBuffer::ReverseBuffer (float sampleRate, int capacity) : window (2 * fadeLength + 1)
{
    resizeZeroed (samples, (size_t) juce::jmax (1, capacity));
    // A raised cosine over 129 points: i = 0 gives 0, i = 64 gives 1 (cos pi = -1), i = 128 gives
    // 0 again. Reads use indices 128 down to 65 as they enter a pass (fading in) and 63 down to 0
    // as they leave it.
    for (size_t i = 0; i < window.size(); ++i)
        window[i] = (float) ((1.0 - std::cos ((double) i * 2.0 * juce::MathConstants<double>::pi * 0.0078125)) * 0.5);

    // Two seconds of the rate, truncated so that the positions stay whole numbers, or the whole
    // recording if that is shorter; reading starts at the top because it runs backwards.
    loopLength = juce::jmin (2.0f * (float) (int) sampleRate, (float) samples.size());
    readPos = loopLength - 1.0f;
    writePos = 0.0f;
}

void ReverseBuffer::restart (float sampleRate) noexcept
{
    // The allocation is kept; the old content is faded out rather than cut.
    silenceGradually();
    loopLength = juce::jmin (2.0f * (float) (int) sampleRate, (float) samples.size());
    readPos = loopLength - 1.0f;
    writePos = 0.0f;
}

void ReverseBuffer::setLoopLength (float newLength) noexcept
{
    // Held between one sample and the recording's size; fmod folds the positions into the new loop
    // and keeps them whole, e.g. readPos 1500 in a loop of 1000 becomes 500.
    loopLength = juce::jlimit (1.0f, (float) samples.size(), newLength);
    readPos = std::fmod (readPos, loopLength);
    writePos = std::fmod (writePos, loopLength);
}

void ReverseBuffer::prepareRun (int n) noexcept
{
    // Only a gradual clear in progress needs the spans of the next n samples.
    if (!pendingClear.isActive() || n <= 0)
        return;

    // Both positions are whole numbers inside the loop: the reads step
    // backwards from readPos, the writes forwards from writePos, each
    // wrapping around the loop, not around the recording.
    const int loop = (int) loopLength;
    auto* recording = samples.data();
    const int r = (int) readPos, w = (int) writePos;
    // A run at least as long as the loop reads and writes all of it.
    if (n >= loop)
    {
        pendingClear.zero (recording, 0, loop);
        pendingClear.wrote (recording, 0, loop);
        return;
    }
    // Example: loop 100, r = 5, n = 10: the reads cover 5 down to 0 and then 99 down to 96, so [0,
    // 6) and [96, 100) are zeroed.
    if (n <= r + 1)
    {
        pendingClear.zero (recording, r + 1 - n, n);
    }
    else
    {
        pendingClear.zero (recording, 0, r + 1);
        pendingClear.zero (recording, loop - (n - r - 1), n - r - 1);
    }
    // Writes run forwards from w; a run past the loop's end continues at 0.
    if (w + n <= loop)
    {
        pendingClear.wrote (recording, w, n);
    }
    else
    {
        pendingClear.wrote (recording, w, loop - w);
        pendingClear.wrote (recording, 0, w + n - loop);
    }
}

//==============================================================================
namespace
{
// The range arguments are unused; milliseconds show no decimals, seconds two.
juce::String milliseconds (float v, float, float) { return ValueText::withUnit (v, 0, "ms"); }
juce::String seconds (float v, float, float) { return ValueText::withUnit (v, 2, "s"); }
} // namespace

NimbrelNode::NimbrelNode (PlexionAudioProcessor* owner, juce::ValueTree tree)
    : NodeBase (kindName, owner, std::move (tree), &createDefaultState)
{
}

const ParameterTable<NimbrelNode::numParameters> NimbrelNode::parameterTable = declareParameters<numParameters> (
    declare (preDelay, "pre_delay", 0, 500, 30.0)
        .skew ((double) 0.6f, (double) 0.4f)
        .shows (milliseconds)
        .steps ({"0ms", "35", "90", "160", "250", "360", "500ms"}),
    declare (decay, "decay", 0.1, 18, 3.0)
        .skew ((double) 0.68f, (double) 0.32f)
        .shows (seconds)
        .steps ({"0.1s", "1s", "3", "5", "8", "12", "18s"}),
    declare (reverse, "reverse", 0.0, 1.0, (double) 0.25f).shows (ValueText::percent, ValueText::fromPercent),
    declare (vibe, "vibe", (double) 0.3f, (double) 1.2f, 1.0)
        .shows (ValueText::percentOfRange, ValueText::fromPercentOfRange)
        .steps ({"plate", "", "", "", "", "", "hall"}),
    declare (damping, "damping", 0.0, 1.0, 0.0).shows (ValueText::percent, ValueText::fromPercent),
    declare (lowCut, "low_cut", 20, 1500, 20).shows (ValueText::hertz),
    declare (highCut, "high_cut", 200, 20000, 20000).shows (ValueText::hertz),
    declare (mix, "mix", 0.0, 1.0, (double) 0.25f).shows (ValueText::percent, ValueText::fromPercent),
    declare (bypass, "bypass", 0.0, 1.0, 0.0));

// The kind has no input jacks.
const JackTable<0> NimbrelNode::jackTable {};

juce::ValueTree NimbrelNode::createDefaultState() { return buildDefaultState (kindName, parameterTable, jackTable); }

float NimbrelNode::getBpm() const
{
    // Without a processor or a positive host tempo, 120 bpm is used.
    const double bpm = processor != nullptr ? processor->getPositionInfo().bpm : 0.0;
    return bpm > 0.0 ? (float) bpm : 120.0f;
}

float NimbrelNode::tempoBaseLength (float bpm, float rate) noexcept
{
    // Example at 48000 Hz: 120 bpm gives 48000; 300 bpm gives 19200, below 24000, so it is doubled
    // to 38400. Only one doubling is done.
    float u = (120.0f / bpm) * rate;
    if (0.5f * rate > u)
        u *= 2.0f;
    return u;
}

void NimbrelNode::parameterValueChanged (int parameterIndex, float newValue)
{
    // Reverse, mix and bypass are read in every block, so they need no flag.
    unsigned change = 0;
    switch (applyParameterChange (parameterIndex, newValue))
    {
        case preDelay:
            change = preDelayChanged;
            break;
        case decay:
            change = decayChanged;
            break;
        case vibe:
            change = vibeChanged;
            break;
        case damping:
            change = dampingChanged;
            break;
        case lowCut:
            change = lowCutChanged;
            break;
        case highCut:
            change = highCutChanged;
            break;
        default:
            break;
    }
    if (change != 0)
        pendingChanges.fetch_or (change, std::memory_order_acq_rel);
}

void NimbrelNode::setFilterCutoffs()
{
    highCutFilter.setCutoffFrequency (limitCutoffToAudioBand (getParameterValue (highCut), sampleRate));
    lowCutFilter.setCutoffFrequency (limitCutoffToAudioBand (getParameterValue (lowCut), sampleRate));
}

void NimbrelNode::prepare (double newSampleRate, int newBlockSize, int newNumChannels)
{
    NodeBase::prepare (newSampleRate, newBlockSize, newNumChannels);
    // Flags set earlier are dropped because everything below is set from the current values
    // anyway.
    pendingChanges.store (0);

    highCutFilter.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
    lowCutFilter.setType (juce::dsp::StateVariableTPTFilterType::highpass);
    // jmax (1, ...) keeps the spec valid for a zero block size or channel count.
    const juce::dsp::ProcessSpec spec {newSampleRate, (juce::uint32) juce::jmax (1, newBlockSize),
                                       (juce::uint32) juce::jmax (1, numChannels)};
    highCutFilter.prepare (spec);
    lowCutFilter.prepare (spec);
    setFilterCutoffs();

    // The recording holds the longest loop, one bar at the slowest tempo.
    const int capacity = juce::jmax ((int) (newSampleRate * 3.0), 2 * (int) tempoBaseLength (minTempo, sampleRate));

    tanks.prepare (sampleRate, {true, false, true, false});
    tanks.setDamping (getParameterValue (damping));
    setTankDecay();
    tanks.setSize (getParameterValue (vibe));
    tanks.setPreDelay (getParameterValue (preDelay));
    // Loops and echoes of the same length are emptied as they are read again.
    const bool keepLines = keepsMemory() && reverseBuffers[0] != nullptr;
    // With keepLines the existing buffers are reused, so their sizes stay as first allocated.
    for (auto& buffer : reverseBuffers)
    {
        if (keepLines)
            buffer->restart (sampleRate);
        else
            buffer = std::make_unique<ReverseBuffer> (sampleRate, capacity);
    }

    for (size_t k = 0; k < echoes.size(); ++k)
    {
        if (keepLines)
            echoes[k]->clearGradually();
        else
            echoes[k] = std::make_unique<DelayBuffer> ((int) (newSampleRate * 2.0));
        echoes[k]->placeHeads ((float) ((double) sampleRate * 10.0 - (double) echoDelayFactors[k] * (double) sampleRate));
        echoes[k]->speed = echoSpeeds[k];
    }

    // The lanes are interleaved by sample: sample n's lanes sit at width * n onwards.
    laneBlock.assign ((size_t) (QuadReverbTank::numLanes * juce::jmax (1, newBlockSize)), 0.0f);
    jassert (QuadReverbTank::Lanes::isSIMDAligned (laneBlock.data()));
    for (auto* block : {&forwardBlock, &reverseBlock, &wetBlock})
    {
        block->setSize (juce::jmax (1, numChannels), juce::jmax (1, newBlockSize), false, false, true);
        block->clear();
    }

    // getBpm never returns -1, so the first render always runs updateTempo and places the loops
    // and echo heads for the host tempo.
    lastBpm = -1.0f;
}

void NimbrelNode::applyPendingChanges()
{
    // exchange clears the flags in the same step, so a change arriving meanwhile is kept for the
    // next block.
    const unsigned changes = pendingChanges.exchange (0, std::memory_order_acq_rel);
    if (changes == 0)
        return;

    if ((changes & decayChanged) != 0)
        setTankDecay();
    if ((changes & dampingChanged) != 0)
        tanks.setDamping (getParameterValue (damping));
    if ((changes & vibeChanged) != 0)
        tanks.setSize (getParameterValue (vibe));
    if ((changes & preDelayChanged) != 0)
        tanks.setPreDelay (getParameterValue (preDelay));

    if ((changes & (lowCutChanged | highCutChanged)) != 0)
        setFilterCutoffs();
}

void NimbrelNode::setTankDecay()
{
    // The reversed path's tanks ring for 0.9 times as long.
    const float seconds = getParameterValue (decay);
    for (int c = 0; c < 2; ++c)
    {
        tanks.setDecay (forwardLane + c, seconds);
        tanks.setDecay (reverseLane + c, 0.9f * seconds);
    }
}

void NimbrelNode::updateTempo()
{
    const float t = getBpm();
    // Loops and echo heads are only moved when the tempo changes, since setLoopLength folds the
    // positions every time.
    if (t == lastBpm)
        return;

    // Example at 48000 Hz and 120 bpm: u = 48000, so each loop is 96000 samples and echo k's heads
    // go to 480000 - 48000 times its factor.
    const float u = tempoBaseLength (juce::jlimit (minTempo, maxTempo, t), sampleRate);
    const float loop = 2.0f * (float) (int) u;
    for (auto& buffer : reverseBuffers)
        buffer->setLoopLength (loop);

    for (size_t k = 0; k < echoes.size(); ++k)
        echoes[k]->placeHeads (10.0f * sampleRate - u * echoDelayFactors[k]);

    lastBpm = t;
}

void NimbrelNode::render (juce::AudioBuffer<float>& main, juce::AudioBuffer<float>&, juce::MidiBuffer&)
{
    // Until prepare has built the lines there is nothing to run.
    if (reverseBuffers[0] == nullptr || echoes[0] == nullptr)
        return;

    // Applied before the bypass check, so that the tanks and filters follow changes made while
    // bypassed.
    applyPendingChanges();

    if (getParameterValue (bypass) > 0.5f)
        return;

    updateTempo();

    // Channels beyond those prepared for are left dry; blocks longer than
    // prepared for run in pieces that fit the work blocks.
    const int channels = juce::jmin (main.getNumChannels(), forwardBlock.getNumChannels(), 2);
    const int numSamples = main.getNumSamples();
    const int chunk = forwardBlock.getNumSamples();
    auto* const* data = main.getArrayOfWritePointers();

    for (int start = 0; start < numSamples; start += chunk)
        processRange (data, channels, start, juce::jmin (chunk, numSamples - start));

    // A non-finite input sample would ring in the tanks and loops for good:
    // the block is silenced and the unit starts afresh with the next one.
    juce::dsp::AudioBlock<float> block (data, (size_t) channels, (size_t) numSamples);
    // The whole processed block is checked once, after every range has run.
    if (!isFinite (block))
    {
        silenceState();
        block.clear();
    }
}

void NimbrelNode::silenceState()
{
    tanks.silence();
    for (auto& buffer : reverseBuffers)
        buffer->silenceGradually();
    for (auto& echo : echoes)
        echo->silenceGradually();
    // The filters are reset too, so that no non-finite state reaches the next block.
    highCutFilter.reset();
    lowCutFilter.reset();
}

void NimbrelNode::processRange (float* const* data, int channels, int start, int length) noexcept
{
    // Read once per range; a change takes effect at the next range.
    const float wetShare = getParameterValue (mix);
    const float reverseShare = getParameterValue (reverse);

    auto* const* forward = forwardBlock.getArrayOfWritePointers();
    auto* const* reversed = reverseBlock.getArrayOfWritePointers();
    auto* const* wet = wetBlock.getArrayOfWritePointers();

    // Lines being emptied are zeroed where this range reads them. The echoes
    // glide at a constant speed.
    for (int c = 0; c < channels; ++c)
    {
        // The echo pairs are chosen exactly as in the sample loop below: echoes 0 and 2 for
        // channel 0, 1 and 3 for channel 1.
        reverseBuffers[(size_t) c]->prepareRun (length);
        for (auto* echo : {echoes[c == 0 ? 0 : 1].get(), echoes[c == 0 ? 2 : 3].get()})
            echo->prepareRun (length, echo->speed, echo->speed);
    }

    for (int n = 0; n < length; ++n)
    {
        for (int c = 0; c < channels; ++c)
        {
            float& sample = data[c][start + n];
            const float x = sample;

            // Forward share: the wet part of the input, less what goes to the reversed path.
            forward[c][n] = wetShare * x * (1.0f - reverseShare);

            // Backwards through the loop, faded over the last and the first 64
            // samples of every pass.
            auto& rb = *reverseBuffers[(size_t) c];
            const float w = rb.readPos;
            // readPos is always a whole number inside the loop, so the cast indexes exactly.
            float v = rb.samples[(size_t) w];
            if (w < (float) fadeLength)
                v *= rb.window[(size_t) w];
            // Example with loop 1000: w = 999 uses window[128] = 0, w = 936 uses window[65], close
            // to 1.
            if (w > rb.loopLength - 1.0f - (float) fadeLength)
                v *= rb.window[(size_t) (2.0f * fadeLength - (rb.loopLength - 1.0f - w))];
            rb.readPos = wrapInto (w - 1.0f, rb.loopLength);
            reversed[c][n] = v;

            // The write comes after the read, so a pass plays back what the previous pass
            // recorded.
            rb.samples[(size_t) rb.writePos] = reverseShare * x * wetShare;
            rb.writePos = wrapInto (rb.writePos + 1.0f, rb.loopLength);

            // Tempo echoes of the reversed sample: one at pitch, one shifted.
            auto& atPitch = *echoes[c == 0 ? 0 : 1];
            auto& shifted = *echoes[c == 0 ? 2 : 3];
            // Each echo is read before the new sample is written into it; channel 0 uses stronger
            // echo gains than channel 1.
            reversed[c][n] += (c == 0 ? 0.8f : 0.5f) * atPitch.read();
            atPitch.write (v);
            reversed[c][n] += (c == 0 ? 0.25f : 0.125f) * shifted.read();
            shifted.write (v);

            // Only the dry part stays in the buffer here; the wet signal is added in the last
            // loop.
            sample = (1.0f - wetShare) * x;
        }
    }

    // All four tanks run on every sample; those of a missing second channel
    // run on silence. The lanes are gathered for the whole block first, so
    // that no vector load waits for the scalar stores that built it.
    constexpr int width = QuadReverbTank::numLanes;
    float* lanes = laneBlock.data();
    // Without this the second channel's lanes would still hold the tanks' output from the previous
    // range and feed it back in.
    if (channels < 2)
        std::fill (lanes, lanes + width * length, 0.0f);
    for (int c = 0; c < channels; ++c)
        for (int n = 0; n < length; ++n)
        {
            lanes[width * n + forwardLane + c] = forward[c][n];
            lanes[width * n + reverseLane + c] = reversed[c][n];
        }
    tanks.process (lanes, length);

    for (int n = 0; n < length; ++n)
    {
        for (int c = 0; c < channels; ++c)
        {
            const float f = forward[c][n];
            const float r = reversed[c][n];
            // The forward signal is mostly tank output (0.9), the reversed one mostly direct
            // (0.6), so the reversed loop stays audible.
            const float f2 = 0.1f * f + 0.9f * lanes[width * n + forwardLane + c];
            const float r2 = 0.6f * r + 0.4f * lanes[width * n + reverseLane + c];
            forward[c][n] = f2;
            reversed[c][n] = r2;
            wet[c][n] = r2 + f2;
        }
    }

    for (int n = 0; n < length; ++n)
        for (int c = 0; c < channels; ++c)
            data[c][start + n] += lowCutFilter.processSample (c, highCutFilter.processSample (c, wet[c][n]));
}
