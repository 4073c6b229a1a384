#pragma once

#include "dsp/DeferredClear.h"
#include "dsp/DelayBuffer.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <vector>

// Four reverb tanks computed together, one per SIMD lane. The tanks share
// every delay time, head position and glide, so each line keeps one set of
// heads over a ring of four-sample frames; they differ only in their input,
// their decay (the comb feedback) and the sign of their tap weights. Lane by
// lane the arithmetic is that of ReverbTank, in the same order, so each lane
// gives the output of a ReverbTank with the same settings.
class QuadReverbTank
{
public:
    using Lanes = juce::dsp::SIMDRegister<float>;
    static constexpr int numLanes = 4;
    static_assert (Lanes::size() == numLanes, "one lane per tank");

    static constexpr int numCombs = 6, numAllpasses = 4, numTaps = 9;

    // A ring of four-sample frames under one set of heads.
    struct Line : DelayHeads<float>
    {
        // A new, empty ring; heads at 0, no glide. Allocates.
        void allocate (int newSize);
        // An empty ring of newSize frames, heads at 0, no glide: the ring it
        // has when that long already, emptied gradually, else a new one.
        void prepare (int newSize);
        // Zeroes the ring, puts both heads at 0 and stops any glide.
        void clear() noexcept;
        // Zeroes the ring; heads and glide stay.
        void silence() noexcept;
        // silence() and clear() spread over the runs that follow
        // (DeferredClear): before each run, clearReach for every read head
        // over the ring, then wrote.
        void silenceGradually() noexcept { pendingClear.start (size); }
        void clearGradually() noexcept;
        // Zeroes what n reads of heads over this ring, with a speed within
        // [lowestSpeed, highestSpeed], can reach of a gradual silence.
        void clearReach (const DelayHeads<float>& heads, int n, float lowestSpeed, float highestSpeed) noexcept;
        // The run writes n frames from index first.
        void wrote (int first, int n) noexcept { pendingClear.wrote (frames.data(), first, n); }

        Lanes read() noexcept { return at (takeRead()); }
        // read for a head that never glides.
        Lanes readStill() noexcept { return at (takeStillRead()); }

        // The frame at a read point of these or other heads over this ring.
        Lanes at (const ReadPoint& point) const noexcept
        {
            const float f = point.fraction;
            return Lanes::expand (1.0f - f) * frames[(size_t) point.index] + Lanes::expand (f) * frames[(size_t) point.next];
        }

        void write (Lanes x) noexcept { frames[(size_t) takeWrite()] = x; }

        LineStorage<Lanes> frames;
        DeferredClear pendingClear;
    };

    QuadReverbTank();

    // Empties every line for the rate; lanes whose flag is set take the tap
    // weights unchanged, the others inverted. Allocates when the rate is new;
    // lines kept at the same rate are emptied as they are read.
    void prepare (float newSampleRate, const std::array<bool, numLanes>& isFirstChannel);
    // numSamples samples of each tank, four lanes per sample (lane 0 of the
    // first sample, lane 1, ...; 16-byte aligned), replaced by the output;
    // needs a prepared tank (0 otherwise).
    void process (float* lanes, int numSamples) noexcept;
    // Empties every line and comb state; positions, glides and settings stay.
    // The lines are emptied over the samples that follow, each only where
    // and when it is read (DeferredClear): the output is that of lines
    // emptied at once.
    void silence() noexcept;

    // The setters of ReverbTank; the decay is set per lane. A new size empties
    // the combs and all-passes as silence() does.
    void setSize (float factor) noexcept;
    void setDamping (float d) noexcept;
    void setDecay (int lane, float seconds) noexcept;
    void setPreDelay (float ms) noexcept;

    // Inspection
    float getDecay (int lane) const noexcept { return decay[(size_t) lane]; }
    float getCombFeedback (int comb, int lane) const noexcept { return combFeedback[(size_t) comb][(size_t) lane]; }
    bool isFirstChannel (int lane) const noexcept { return tapSign[(size_t) lane] > 0.0f; }
    // Samples by which tap's read head trails the write head.
    float getTapDistance (int tap) const noexcept;
    float getTapTarget (int tap) const noexcept;
    // Whether lines are still being emptied.
    bool isClearing() const noexcept { return clearing; }

    float sampleRate = 44100.0f;
    float damping = 0.0f;
    float preDelay = 0.0f;
    std::array<float, numCombs> combTimes;
    std::array<float, numAllpasses> allpassTimes;

private:
    Lanes processSample (Lanes x) noexcept;
    // Zeroes what the next numSamples samples read of lines being emptied.
    void clearAhead (int numSamples) noexcept;

    // Each empties its line: only setSize and prepare call them, for every
    // comb and all-pass at once, so all their write heads move together.
    void setCombDelay (int comb, float ms) noexcept;
    void setDelayTime (int allpass, float ms) noexcept;
    void updateCombFeedback (int comb) noexcept;

    std::array<float, numLanes> decay;
    std::array<Lanes, numCombs> combFeedback;
    Lanes tapSign;
    // Each tap's weight, and its spread with each lane's sign.
    std::array<float, numTaps> tapGain {};
    std::array<Lanes, numTaps> tapSpread;
    std::array<float, numCombs> combDampA {}, combDampB {};
    std::array<float, numAllpasses> allpassGain {};
    std::array<int, numCombs> combLength {};
    std::array<int, numAllpasses> allpassLength {};

    // The combs' and all-passes' common write index (their rings are equally
    // long); their own write heads stay unused.
    int lineWrite = 0;
    std::array<Line, numCombs> combs;
    std::array<Lanes, numCombs> combState;
    std::array<Line, numAllpasses> allpasses;
    // The taps all write the same input at the same place: one ring under
    // the write head, and a read head (with its glide) per tap.
    Line tapRing;
    std::array<DelayHeads<float>, numTaps> taps;
    Line outputDelay;
    bool clearing = false;
};
