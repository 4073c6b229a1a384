/*
 * One channel of a reverberator: processSample sums gliding early-reflection taps, diffuses the
 * sum through two parallel all-passes, feeds that to six damped combs and adds their outputs,
 * smooths the result through two more all-passes and adds it 30 ms later to the diffused signal.
 * prepare builds every line and must run before processSample. The setters either recompute comb
 * feedback or move read heads, and any new comb or all-pass time empties that line.
 */
#include "dsp/ReverbTank.h"

#include <algorithm>
#include <cmath>

namespace
{
// The line length for a rate and a time in milliseconds.
int lineLength (float rate, float maxMs) { return std::max (1, (int) (rate * maxMs * 0.001f)); }

// Empties a line and puts its read head ms behind its write head (taken
// modulo the line).
void placeEmpty (DelayBuffer& line, int length, float rate, float ms) noexcept
{
    line.clear();
    // At 44100 Hz, 50 ms is 2205 samples, so a 22050-sample line is given 22050 - 2205 = 19845.
    line.placeHeads ((float) length - ms * rate * 0.001f);
}
} // namespace

//==============================================================================
void ReverbComb::prepare (float rate, float maxMs)
{
    // The stored rate serves the later setDelayMs and setDampingFrequency calls.
    sampleRate = rate;
    length = lineLength (rate, maxMs);
    line = std::make_unique<DelayBuffer> (length);
    state = 0.0f;
}

void ReverbComb::setDelayMs (float ms) noexcept
{
    if (line != nullptr)
        placeEmpty (*line, length, sampleRate, ms);
}

void ReverbComb::setDampingFrequency (float frequency) noexcept
{
    // At 44100 Hz a 4442 Hz damping gives dampB = exp(-0.6329), about 0.531, and dampA about
    // 0.469; the two always sum to 1.
    dampB = (float) std::exp (-2.0 * 3.141592653589793 * (double) frequency / (double) (int) sampleRate);
    dampA = 1.0f - dampB;
}

float ReverbComb::tick (float x) noexcept
{
    // Read before write: the returned sample is the undamped delayed one, and only the fed-back
    // part passes the low-pass. The line is not checked here, so the comb must be prepared.
    const float y = line->read();
    state = y * feedback * dampA + dampB * state;
    line->write (state + x);
    return y;
}

//==============================================================================
void ReverbAllpass::prepare (float rate, float maxMs)
{
    sampleRate = rate;
    length = lineLength (rate, maxMs);
    line = std::make_unique<DelayBuffer> (length);
}

void ReverbAllpass::setDelayMs (float ms) noexcept
{
    if (line != nullptr)
        placeEmpty (*line, length, sampleRate, ms);
}

float ReverbAllpass::tick (float x) noexcept
{
    const float a = line->read();
    const float v = gain * a + x;
    line->write (0.23f * v);
    return a - gain * v;
}

//==============================================================================
float ReverbTank::computeCombFeedback (int comb) const noexcept
{
    // A 50 ms comb with a 3 s decay and no damping gives 10^(-0.05), about 0.891; damping 0.5
    // halves that, and any damping above 0.8 counts as 0.8.
    return std::pow (10.0f, -3.0f * combTimes[(size_t) comb] / (decay * 1000.0f)) * (1.0f - std::min (damping, 0.8f));
}

// With no pre-delay the first tap at 44100 Hz is 0.0043 * 44100, about 189.6 samples.
float ReverbTank::getTapTarget (int tap) const noexcept { return (preDelay * 0.001f + tapTimes[(size_t) tap]) * sampleRate; }

void ReverbTank::prepare (float newSampleRate, bool isFirstChannel)
{
    sampleRate = newSampleRate;
    firstChannel = isFirstChannel;

    for (int i = 0; i < numCombs; ++i)
    {
        auto& comb = combs[(size_t) i];
        comb.prepare (sampleRate, 500.0f);
        comb.setDampingFrequency (combDampingFrequencies[(size_t) i]);
        // Uses the stored comb time, so a size set before prepare carries over.
        setCombDelay (i, combTimes[(size_t) i]);
    }

    for (int k = 0; k < numAllpasses; ++k)
    {
        auto& allpass = allpasses[(size_t) k];
        allpass.prepare (sampleRate, 500.0f);
        allpass.setDelayMs (allpassTimes[(size_t) k]);
        allpass.setGain (allpassGainFactors[(size_t) k] * allpassGainScale);
    }

    // The taps start at their own times; the pre-delay glides in with the
    // next setPreDelay.
    taps.clear();
    for (int i = 0; i < numTaps; ++i)
    {
        // One second of line per tap (at least one sample); the first tap's heads go to 44100 -
        // 189.6 at 44100 Hz.
        auto tap = std::make_unique<DelayBuffer> (std::max (1, (int) sampleRate));
        tap->placeHeads (sampleRate - sampleRate * tapTimes[(size_t) i]);
        taps.push_back (std::move (tap));
    }

    outputDelay = std::make_unique<DelayBuffer> (std::max (1, (int) (sampleRate * 0.5f)));
    // Moves the write position 30 ms (1323 samples at 44100 Hz) on within a half-second line.
    outputDelay->advance (outputDelay->writePos, outputDelayTime / 1000.0f * sampleRate);
}

void ReverbTank::silence() noexcept
{
    // The null checks let silence run before prepare; taps is empty until then.
    for (auto& comb : combs)
    {
        if (comb.line != nullptr)
            comb.line->silence();
        comb.state = 0.0f;
    }
    for (auto& allpass : allpasses)
        if (allpass.line != nullptr)
            allpass.line->silence();
    for (auto& tap : taps)
        tap->silence();
    if (outputDelay != nullptr)
        outputDelay->silence();
}

void ReverbTank::setCombDelay (int comb, float ms) noexcept
{
    // Stored first, because computeCombFeedback reads this time.
    combTimes[(size_t) comb] = ms;
    combs[(size_t) comb].setGain (computeCombFeedback (comb));
    combs[(size_t) comb].setDelayMs (ms);
}

void ReverbTank::setDelayTime (int allpass, float ms) noexcept
{
    allpassTimes[(size_t) allpass] = ms;
    allpasses[(size_t) allpass].setDelayMs (ms);
}

void ReverbTank::setAllpassGain (int allpass, float factor) noexcept
{
    allpassGainFactors[(size_t) allpass] = factor;
    allpasses[(size_t) allpass].setGain (factor * allpassGainScale);
}

void ReverbTank::setSize (float factor) noexcept
{
    // With factor 1.5, all-pass 0 becomes 480 ms and comb 0 becomes 75 ms, and every line is
    // emptied.
    for (int k = 0; k < numAllpasses; ++k)
        setDelayTime (k, factor * baseAllpassTimes[(size_t) k]);
    for (int i = 0; i < numCombs; ++i)
        setCombDelay (i, factor * baseCombTimes[(size_t) i]);
}

void ReverbTank::updateCombFeedback() noexcept
{
    for (int i = 0; i < numCombs; ++i)
        combs[(size_t) i].setGain (computeCombFeedback (i));
}

void ReverbTank::setDamping (float d) noexcept
{
    damping = d;
    updateCombFeedback();
}

void ReverbTank::setDecay (float seconds) noexcept
{
    decay = seconds;
    updateCombFeedback();
}

void ReverbTank::setPreDelay (float ms) noexcept
{
    preDelay = ms;
    const float r = sampleRate;
    // The numerator is the head position prepare gives a tap at the new delay, divided by 0.3 s of
    // samples and computed in double. With 20 ms pre-delay, the first tap at 44100 Hz gets (44100
    // - 1071.6) / 13230, about 3.25. Before prepare, taps is empty and nothing is set.
    for (size_t i = 0; i < taps.size(); ++i)
        taps[i]->speed = (float) ((double) (r - (ms * 0.001f + tapTimes[i]) * r) / (0.3 * (double) r));
}

float ReverbTank::processSample (float x) noexcept
{
    // Silence until prepare has built the taps and the output delay.
    if (outputDelay == nullptr || taps.size() != (size_t) numTaps)
        return 0.0f;

    float sum = 0.0f;
    for (int i = 0; i < numTaps; ++i)
    {
        auto& tap = *taps[(size_t) i];
        // Checked on every sample, so the glide that setPreDelay starts stops at the tap's target
        // delay.
        tap.stopGlideAt (getTapTarget (i));
        const float y = tap.read();
        tap.write (x);
        const float spread = tapSpread[(size_t) i];
        // tapSpread[0] is 0, so the first tap never contributes; in a channel that is not the
        // first, every weight is negated.
        sum += y * tapGains[(size_t) i] * (firstChannel ? spread : -spread);
    }

    const float early = 0.6f * sum;
    const float diffused = allpasses[0].tick (early) + allpasses[1].tick (early);

    float acc = diffused;
    for (auto& comb : combs)
        acc += comb.tick (0.6f * diffused);

    const float late = allpasses[2].tick (acc) + allpasses[3].tick (acc);

    // Read before write, so late reaches the output only after the 30 ms delay.
    const float o = outputDelay->read();
    outputDelay->write (late);
    return 0.8f * diffused + o;
}
