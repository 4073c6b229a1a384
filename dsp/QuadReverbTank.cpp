/*
 * Runs a reverb on four lanes at once, with each float of a SIMD register as one lane and tapSign
 * marking which lanes belong to the first channel. Per sample, a one-second tap ring feeds two
 * parallel all-passes, then a bank of damped feedback combs and two more all-passes, then an
 * output delay, and the result is summed with a dry share of the diffused signal. The combs and
 * all-passes are all the same length and share one write index, lineWrite. prepare reuses line
 * storage of the same size and clears it gradually; it and the setters set clearing, so each
 * process call first zeroes what the heads are about to read.
 */
#include "dsp/QuadReverbTank.h"

#include "dsp/ReverbTank.h"

#include <algorithm>
#include <cmath>

namespace
{
// The constant tables and construction values of a tank.
const ReverbTank& tables()
{
    // A default tank, built once on first use, supplies the constant tables.
    static const ReverbTank defaults;
    return defaults;
}

// For example, 48000 Hz and 500 ms give 24000 samples; the result is never below 1.
int lineLength (float rate, float maxMs) { return std::max (1, (int) (rate * maxMs * 0.001f)); }
} // namespace

//==============================================================================
void QuadReverbTank::Line::allocate (int newSize)
{
    size = std::max (1, newSize);
    resizeZeroed (frames, (size_t) size);
    // Also resets the heads and stops any pending gradual clear.
    clear();
}

void QuadReverbTank::Line::prepare (int newSize)
{
    newSize = std::max (1, newSize);
    // Same size with storage already present: no allocation, and the old contents are emptied
    // gradually; otherwise the storage is allocated and zeroed in full.
    if (size == newSize && (int) frames.size() == newSize)
        clearGradually();
    else
        allocate (newSize);
}

void QuadReverbTank::Line::silence() noexcept
{
    std::fill (frames.begin(), frames.end(), Lanes::expand (0.0f));
    pendingClear.stop();
}

void QuadReverbTank::Line::clear() noexcept
{
    silence();
    readPos = writePos = speed = 0.0f;
}

void QuadReverbTank::Line::clearGradually() noexcept
{
    silenceGradually();
    readPos = writePos = speed = 0.0f;
}

void QuadReverbTank::Line::clearReach (const DelayHeads<float>& heads, int n, float lowestSpeed, float highestSpeed) noexcept
{
    if (!pendingClear.isActive())
        return;
    // Zeroes only the span the heads can read in the next n samples at speeds between lowestSpeed
    // and highestSpeed.
    const auto reach = heads.readReach (n, lowestSpeed, highestSpeed);
    pendingClear.zero (frames.data(), reach.first, reach.length);
}

//==============================================================================
QuadReverbTank::QuadReverbTank()
    : combTimes (tables().combTimes), allpassTimes (tables().allpassTimes), decay {3.0f, 3.0f, 3.0f, 3.0f}
{
    for (auto& s : combState)
        s = Lanes::expand (0.0f);
    tapSign = Lanes::expand (1.0f);
    for (int i = 0; i < numCombs; ++i)
        updateCombFeedback (i);
}

float QuadReverbTank::getTapDistance (int tap) const noexcept
{
    auto heads = taps[(size_t) tap];
    heads.writePos = tapRing.writePos;
    return heads.getDistance();
}

float QuadReverbTank::getTapTarget (int tap) const noexcept
{
    return (preDelay * 0.001f + tables().tapTimes[(size_t) tap]) * sampleRate;
}

void QuadReverbTank::updateCombFeedback (int comb) noexcept
{
    // Feedback reaches -60 dB after decay seconds; a 30 ms comb with a 3 s decay gives 10^-0.03 ≈
    // 0.933. The damping factor is capped at 0.8, so the multiplier never drops below 0.2.
    for (int lane = 0; lane < numLanes; ++lane)
        combFeedback[(size_t) comb][(size_t) lane] =
            std::pow (10.0f, -3.0f * combTimes[(size_t) comb] / (decay[(size_t) lane] * 1000.0f)) *
            (1.0f - std::min (damping, 0.8f));
}

void QuadReverbTank::prepare (float newSampleRate, const std::array<bool, numLanes>& isFirstChannel)
{
    const auto& t = tables();
    sampleRate = newSampleRate;

    for (int lane = 0; lane < numLanes; ++lane)
        tapSign[(size_t) lane] = isFirstChannel[(size_t) lane] ? 1.0f : -1.0f;
    for (int i = 0; i < numTaps; ++i)
    {
        tapSpread[(size_t) i] = tapSign * t.tapSpread[(size_t) i]; // exact: a sign
        tapGain[(size_t) i] = t.tapGains[(size_t) i];
    }

    for (int i = 0; i < numCombs; ++i)
    {
        combLength[(size_t) i] = lineLength (sampleRate, 500.0f);
        combs[(size_t) i].prepare (combLength[(size_t) i]);
        combState[(size_t) i] = Lanes::expand (0.0f);
        // The same one-pole corner formula as OnePole::setCutoff, with the rate truncated to a
        // whole number.
        combDampB[(size_t) i] = (float) std::exp (-2.0 * 3.141592653589793 * (double) t.combDampingFrequencies[(size_t) i] /
                                                  (double) (int) sampleRate);
        combDampA[(size_t) i] = 1.0f - combDampB[(size_t) i];
        // Now that the line has storage, this places the read head and recomputes the feedback.
        setCombDelay (i, combTimes[(size_t) i]);
    }

    lineWrite = 0;
    for (int k = 0; k < numAllpasses; ++k)
    {
        allpassLength[(size_t) k] = lineLength (sampleRate, 500.0f);
        allpasses[(size_t) k].prepare (allpassLength[(size_t) k]);
        setDelayTime (k, allpassTimes[(size_t) k]);
        allpassGain[(size_t) k] = t.allpassGainFactors[(size_t) k] * t.allpassGainScale;
    }

    // The taps start at their own times; the pre-delay glides in with the
    // next setPreDelay.
    tapRing.prepare ((int) sampleRate);
    for (int i = 0; i < numTaps; ++i)
    {
        auto& tap = taps[(size_t) i];
        tap = {};
        tap.size = tapRing.size;
        tap.placeHeads (sampleRate - sampleRate * t.tapTimes[(size_t) i]);
    }

    outputDelay.prepare ((int) (sampleRate * 0.5f));
    // The output delay's time is converted from milliseconds to samples.
    outputDelay.advance (outputDelay.writePos, t.outputDelayTime / 1000.0f * sampleRate);

    // Kept lines are emptied ahead of the reads; the first run finds out
    // when none is.
    clearing = true;
}

void QuadReverbTank::silence() noexcept
{
    // The lines are emptied gradually from process, while the comb filter states reset at once.
    for (auto& line : combs)
        line.silenceGradually();
    for (auto& line : allpasses)
        line.silenceGradually();
    tapRing.silenceGradually();
    outputDelay.silenceGradually();
    for (auto& s : combState)
        s = Lanes::expand (0.0f);
    clearing = true;
}

void QuadReverbTank::clearAhead (int numSamples) noexcept
{
    // The combs, all-passes and the output delay read with still heads, the
    // taps glide only towards their targets (their speed only shrinks).
    bool any = false;
    auto stillLine = [&] (Line& line, int write)
    {
        if (!line.pendingClear.isActive())
            return;
        // The heads of these lines are still, so the reach uses a speed range of 0 to 0; wrote
        // then records what this block writes, and any notes whether a clear is still pending.
        line.clearReach (line, numSamples, 0.0f, 0.0f);
        line.wrote (write, numSamples);
        any = any || line.pendingClear.isActive();
    };
    for (auto& line : combs)
        stillLine (line, lineWrite);
    for (auto& line : allpasses)
        stillLine (line, lineWrite);
    stillLine (outputDelay, outputDelay.writeIndex());

    if (tapRing.pendingClear.isActive())
    {
        for (const auto& tap : taps)
            tapRing.clearReach (tap, numSamples, std::min (0.0f, tap.speed), std::max (0.0f, tap.speed));
        tapRing.wrote (tapRing.writeIndex(), numSamples);
        any = any || tapRing.pendingClear.isActive();
    }
    // Once nothing is pending, process skips clearAhead.
    clearing = any;
}

void QuadReverbTank::process (float* lanes, int numSamples) noexcept
{
    if (clearing)
        clearAhead (numSamples);
    for (int n = 0; n < numSamples; ++n)
        processSample (Lanes::fromRawArray (lanes + numLanes * n)).copyToRawArray (lanes + numLanes * n);
}

void QuadReverbTank::setCombDelay (int comb, float ms) noexcept
{
    combTimes[(size_t) comb] = ms;
    updateCombFeedback (comb);
    auto& line = combs[(size_t) comb];
    // Before prepare, only the time and feedback are stored; prepare applies the time once storage
    // exists.
    if (line.frames.empty())
        return;
    line.clearGradually();
    clearing = true;
    // The argument is the line length less the delay; at 48 kHz with 24000 samples, 30 ms gives
    // 24000 - 1440 = 22560.
    line.placeHeads ((float) combLength[(size_t) comb] - ms * sampleRate * 0.001f);
}

void QuadReverbTank::setDelayTime (int allpass, float ms) noexcept
{
    allpassTimes[(size_t) allpass] = ms;
    auto& line = allpasses[(size_t) allpass];
    if (line.frames.empty())
        return;
    line.clearGradually();
    clearing = true;
    line.placeHeads ((float) allpassLength[(size_t) allpass] - ms * sampleRate * 0.001f);
}

void QuadReverbTank::setSize (float factor) noexcept
{
    for (int k = 0; k < numAllpasses; ++k)
        setDelayTime (k, factor * tables().baseAllpassTimes[(size_t) k]);
    for (int i = 0; i < numCombs; ++i)
        setCombDelay (i, factor * tables().baseCombTimes[(size_t) i]);
    // The shared write index restarts after every line has been re-placed.
    lineWrite = 0;
}

void QuadReverbTank::setDamping (float d) noexcept
{
    damping = d;
    for (int i = 0; i < numCombs; ++i)
        updateCombFeedback (i);
}

void QuadReverbTank::setDecay (int lane, float seconds) noexcept
{
    decay[(size_t) lane] = seconds;
    for (int i = 0; i < numCombs; ++i)
        updateCombFeedback (i);
}

void QuadReverbTank::setPreDelay (float ms) noexcept
{
    preDelay = ms;
    const float r = sampleRate;
    for (int i = 0; i < numTaps; ++i)
        taps[(size_t) i].speed = (float) ((double) (r - (ms * 0.001f + tables().tapTimes[(size_t) i]) * r) / (0.3 * (double) r));
}

QuadReverbTank::Lanes QuadReverbTank::processSample (Lanes x) noexcept
{
    // With no storage yet (before prepare), the output is silence.
    if (outputDelay.frames.empty())
        return Lanes::expand (0.0f);

    // Only the taps glide; every other head steps one sample per sample.
    auto sum = Lanes::expand (0.0f);
    for (int i = 0; i < numTaps; ++i)
    {
        auto& tap = taps[(size_t) i];
        if (tap.speed != 0.0f)
        {
            tap.writePos = tapRing.writePos;
            tap.stopGlideAt (getTapTarget (i));
        }
        const Lanes y = tapRing.at (tap.speed != 0.0f ? tap.takeRead() : tap.takeStillRead());
        sum += y * tapGain[(size_t) i] * tapSpread[(size_t) i];
    }
    // The ring is written after every tap has read, so the taps see it as it was before this
    // sample.
    tapRing.write (x);

    const auto w = (size_t) lineWrite;
    // One index serves all the combs and all-passes, stepped once per sample and wrapping at the
    // shared length.
    lineWrite = lineWrite + 1 < combs[0].size ? lineWrite + 1 : 0;

    auto allpassTick = [this, w] (int k, Lanes in) noexcept
    {
        auto& line = allpasses[(size_t) k];
        const float g = allpassGain[(size_t) k];
        const Lanes a = line.readStill();
        // All-pass: v = a g + in is stored scaled by 0.23, and the output is a - v g.
        const Lanes v = a * g + in;
        line.frames[w] = v * 0.23f;
        return a - v * g;
    };

    const Lanes early = sum * 0.6f;
    // Two all-passes in parallel are fed the same early signal and their outputs summed.
    const Lanes diffused = allpassTick (0, early) + allpassTick (1, early);

    Lanes acc = diffused;
    const Lanes combInput = diffused * 0.6f;
    for (int i = 0; i < numCombs; ++i)
    {
        auto& line = combs[(size_t) i];
        auto& state = combState[(size_t) i];
        const Lanes y = line.readStill();
        // A one-pole low-pass in the feedback path damps the comb; the line stores the damped
        // state plus a share of the input.
        state = y * combFeedback[(size_t) i] * combDampA[(size_t) i] + state * combDampB[(size_t) i];
        line.frames[w] = state + combInput;
        acc += y;
    }

    const Lanes late = allpassTick (2, acc) + allpassTick (3, acc);

    const Lanes o = outputDelay.readStill();
    outputDelay.write (late);
    // The output is the dry diffused signal at 0.8 plus the delayed late tail.
    return diffused * 0.8f + o;
}
