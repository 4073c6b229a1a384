#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <vector>

// The filter kind of one equaliser band.
enum class EqBandType : int
{
    off = 0,
    highPass = 1,
    firstOrderHighPass = 2,
    lowShelf = 3,
    bandPass = 4,
    allPass = 5,
    firstOrderAllPass = 6,
    notch = 7,
    peak = 8,
    highShelf = 9,
    firstOrderLowPass = 10,
    lowPass = 11
};

// The output shaper: 0.6 x / (1 + |x|) + 0.4 x. Slope 1 at 0, 1 -> 0.7.
float softClipShape (float x);

// One band's settings. The owner writes them from whatever thread changes a
// parameter and then calls BandEqualizer::updateBand; the audio thread reads
// them when it installs the band, so every field is an atomic.
struct EqBand
{
    std::atomic<EqBandType> type {EqBandType::peak};
    std::atomic<float> frequency {1000.0f};
    std::atomic<float> q {0.707f};
    std::atomic<int> order {2};
    std::atomic<float> gain {1.0f}; // linear factor, used by shelves and peaks
    std::atomic<bool> enabled {true}; // stored only: a disabled band still filters
};

// Eight IIR bands of up to three second-order stages each, then an output
// gain and the soft-clip shaper, processing an audio buffer in place.
//
// Each stage is designed as a second-order section with JUCE's coefficient
// formulas, in double precision, and runs as a state-variable filter (trapezoidal integrators) with
// exactly that section's transfer function. Unlike the direct forms, this
// structure stays stable while its coefficients move, even when they change
// every sample.
//
// Coefficient hand-over: updateBand may run on any thread, the audio thread
// included, so it neither designs JUCE coefficient objects (that allocates) nor
// takes a lock. It marks the band; the next process call designs the band's
// sections from its record with JUCE's allocation-free coefficient formulas
// and writes them into coefficient storage that prepare sized once. Every
// stage is kept second order (first-order sections padded with zeros), so the
// filters never resize their state while processing.
class BandEqualizer
{
public:
    static constexpr int numBands = 8;
    static constexpr int numStages = 3;
    static constexpr float companionQ = 0.707f;

    // One normalised second-order section: b0, b1, b2, a1, a2 (a0 = 1), in
    // double precision.
    using Section = std::array<double, 5>;
    using BandSections = std::array<Section, numStages>;

    BandEqualizer();

    void prepare (float newSampleRate, int maximumBlockSize, int numChannels);
    void updateBand (int index);
    void setOutputGain (float linearGain);
    void process (juce::AudioBuffer<float>& buffer);

    double getSampleRate() const noexcept { return sampleRate.load(); }

    // The sections a band's three stages use now. Not for the audio thread's
    // own use while a block is processed elsewhere.
    Section getStageSection (int band, int stage) const;
    float getOutputGain() const noexcept;

    // A section as a state-variable filter: the integrators' gains a1..a3 and
    // the output mix m0..m2 of input, band-pass and low-pass states. Stages
    // that pass the signal unchanged are not run.
    struct StateVariableSection
    {
        float a1 = 0.0f, a2 = 0.0f, a3 = 0.0f, m0 = 1.0f, m1 = 0.0f, m2 = 0.0f;
        bool passes = true;
    };
    static StateVariableSection toStateVariable (const Section& section);
    // The filter a band's stage runs now (the same caveat as getStageSection).
    StateVariableSection getStageFilter (int band, int stage) const;

    // The three sections of a band with these settings, by the cascade rule:
    // order <= 2: main, identity, identity; 3..4: companion, main, identity;
    // 5 and more: companion, companion, main. Allocates nothing.
    static BandSections designBand (EqBandType type, float frequency, float q, int order, float gain, double sampleRate);

    // Callers read and write the records directly, then call updateBand.
    std::vector<EqBand> bands;

    // Clears every filter state.
    void reset();

private:
    static constexpr int numSections = numBands * numStages;

    void installBand (int index);
    void applyPendingChanges();
    void processStage (int section, float* samples, int numSamples, int channel) noexcept;
    // The same stage over channels 0 and 1 at once.
    void processStagePair (int section, float* first, float* second, int numSamples) noexcept;

    std::array<Section, numSections> sections {};
    std::array<StateVariableSection, numSections> filters {};
    // Per channel and section: the two integrator states.
    std::vector<std::array<float, 2>> states;
    float outputGain = 0.0f;
    std::atomic<double> sampleRate {0.0};
    int preparedChannels = 0;

    std::atomic<juce::uint32> pendingBands {0};
    std::atomic<float> pendingGain {1.0f};
    std::atomic<bool> gainPending {false};

    JUCE_DECLARE_NON_COPYABLE (BandEqualizer)
};
