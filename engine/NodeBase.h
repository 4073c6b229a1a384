#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "engine/NodeIO.h"
#include "engine/NodeState.h"
#include "engine/SignalFeed.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

class PlexionAudioProcessor;
class PXAudioParameterFloat;
class NodeIO;

// The base of every unit and, by itself, the placeholder ("dummy") that fills
// an empty board slot. A unit listens to the host parameters bound to its own
// parameters, keeps its persistent state in its node tree and reads patched
// inputs through the jack records it is linked to.
class NodeBase : public juce::AudioProcessorParameter::Listener
{
public:
    // Fixed capacities of the per-unit maps, so that the audio thread reads
    // them without locks or allocation. Entries beyond them are ignored.
    static constexpr int maxParameters = 64;
    static constexpr int maxInputJacks = 16;
    static constexpr int maxOutputJacks = 16;

    explicit NodeBase (const juce::String& kindName);
    ~NodeBase() override;

    // The common parameter change (applyParameterChange, no rounding); a kind
    // that rounds or updates DSP settings overrides it. Gestures change
    // nothing in any unit.
    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;

    // Stores the processing format and reloads the parameter values. A kind's
    // prepare calls it first; then, when keepsMemory() says so, it keeps
    // every buffer it has and only puts its state back as a new one's would
    // be (no allocation: hosts prepare again on their audio thread), and
    // builds its buffers otherwise.
    virtual void prepare (double sampleRate, int blockSize, int numChannels);
    virtual void release();
    // One block on the audio thread: the kind's render, with denormals flushed
    // for the whole call. A placeholder (a NodeBase built from a name alone)
    // does nothing.
    void process (juce::AudioBuffer<float>& main, juce::AudioBuffer<float>& sideChain, juce::MidiBuffer& midi);
    virtual void bindHostParameters (int first);
    virtual void restoreConnections();
    virtual void connectionsChanged();
    virtual int getNumParameters() const;
    virtual void attachParameterListeners();
    virtual void attachOutputJack (NodeIO* jack);

    // Identity and placement
    juce::String getName() const { return name; }
    bool isPlaceholder() const { return placeholder.load(); }
    bool isBound() const { return bound; }
    bool isMono() const { return getNumChannels() < 2; }
    int getSlot() const { return slot.load(); }
    void setSlot (int newSlot);

    // Node tree access: the very tree, not a copy.
    juce::ValueTree getState() const { return state; }
    // The tree with every parameter value in it, for saving (host state, unit
    // presets). Host parameter changes reach the unit as atomics only, on any
    // thread; the tree takes their values here, under the callback lock,
    // where no other thread walks it.
    juce::ValueTree getStateForSaving();
    void writeValuesToState();
    // Adopts another tree (a unit preset) under the processor's callback
    // lock. The unit keeps its own "node_slot" and its jacks' ids and cables
    // (written into the new tree); it stops listening to the host parameters
    // the old tree named, and listens to those of the new one: rebound from
    // its first host parameter when rebind is set and it was ever bound.
    void setState (juce::ValueTree newState, bool rebind);

    PXAudioParameterFloat* getHostParameter (int index) const;
    // Stops listening to the host parameters: the unit leaves the board, or
    // the routing rebuild is about to hand them out again.
    virtual void detachParameterListeners();
    // Called by whoever frees the unit, just before, holding no lock a host
    // call may wait for: the unit leaves its host parameters' listener tables
    // (waiting for the calls under way there, which touch atomics only) and
    // its own threads stop calling it, so that no part of it is in use once
    // its destructor begins.
    void stopBeforeFreeing();
    // Hands the unit the values of its bound host parameters, as its
    // listener hears them (the binding sets them without telling anyone).
    void takeBoundValues();

    int getFirstHostParameter() const { return firstHostParameter; }
    // What prepare set, for any thread (the editor reads them while the host
    // prepares again).
    double getSampleRate() const noexcept { return preparedRate.load (std::memory_order_relaxed); }
    int getBlockSize() const noexcept { return preparedBlockSize.load (std::memory_order_relaxed); }
    int getNumChannels() const noexcept { return preparedChannels.load (std::memory_order_relaxed); }

    // Current value of a unit parameter (0 for an index the unit lacks).
    float getParameterValue (int index) const noexcept;
    void setParameterValue (int index, float value) noexcept;

    // Parameter hand-over to the audio thread: one bit per unit parameter.
    // Any thread marks a parameter after writing its value (the common
    // parameter-change pattern does it); the unit's process takes the marks
    // at the start of a block and does the work a change needs there, so DSP
    // state is only ever written by the audio thread. Taking clears the marks:
    // a change that arrives during the block is taken by the next one.
    using ParameterChanges = std::uint64_t;
    void markParameterChanged (int index) noexcept;
    ParameterChanges takeParameterChanges() noexcept;
    static bool hasChanged (ParameterChanges changes, int index) noexcept
    {
        return juce::isPositiveAndBelow (index, maxParameters) && (changes & (ParameterChanges {1} << index)) != 0;
    }

    // Peer of input jack k (the output it is patched to), or null.
    NodeIO* getInputJack (int k) const noexcept;
    void setInputJack (int k, NodeIO* peer) noexcept;
    void setInputJacksToNone() noexcept;

    // The unit's own output records, kept by the binding so that the audio
    // thread can publish their display values after each block.
    void setOutputJacksToNone() noexcept;
    void publishOutputs (int numSamples) noexcept;

    // Modulation helpers used inline by every unit.
    static float modulatedValue (float base, float mod, float min, float max, float depth) noexcept;
    static float readJackSample (int sampleIndex, const NodeIO* peer) noexcept;
    bool hasSideChain (const juce::AudioBuffer<float>& main, const juce::AudioBuffer<float>& side) const noexcept;

    // The signal a scope shows, published by the units that have one (null
    // for the others). Only the audio thread writes it; readers keep their
    // share, so they may outlive the unit.
    std::shared_ptr<const SignalFeed> getSignalFeed() const { return signalFeed; }

protected:
    // A unit of the named kind on the processor: adopts the given tree when it
    // is valid (the very tree, unchecked) or builds the kind's default tree.
    NodeBase (const juce::String& kindName, PlexionAudioProcessor* owner, juce::ValueTree tree,
              juce::ValueTree (*createDefault)());

    // The kind's processing of one block (the placeholder's does nothing).
    virtual void render (juce::AudioBuffer<float>& main, juce::AudioBuffer<float>& sideChain, juce::MidiBuffer& midi);

    // The "params" child at a position.
    juce::ValueTree getParameterTree (int index) const;

    // A kind with threads of its own stops their calls into the unit here
    // (stopBeforeFreeing), waiting for nothing that may be inside a host's
    // call.
    virtual void stopOwnThreads() {}

    // Whether the prepare under way found the unit prepared before for the
    // same sample rate and channel count, with buffers for blocks at least
    // as long: the kind then keeps its memory (set by NodeBase::prepare).
    bool keepsMemory() const noexcept { return memoryKept; }

    // Which stored forms of a parameter take the value rounded to a whole
    // number (halves away from zero): none, "p_value" only (the value map keeps
    // the host's value, the common rule), or both.
    enum class Rounding
    {
        none,
        storedValueOnly,
        storedValueAndMap
    };
    using RoundingRule = Rounding (*) (int parameterIndex);

    // The common parameter-change pattern, on whatever thread the host uses:
    // find the unit parameter bound to the host index, denormalise linearly
    // with its range, store the value for "p_value" and the value map, rounded
    // as the rule says for that parameter, and mark it for the tree and the
    // audio thread. Touches atomics only, never the tree. Returns the
    // parameter's index, or -1 when the host index is not one of the unit's.
    int applyParameterChange (int hostIndex, float normalisedValue, RoundingRule rounding = nullptr);
    // Stores a unit parameter's value for "p_value" and the value map entry
    // (atomics only, like applyParameterChange).
    void storeParameterValue (int index, float value);

    juce::String name;
    PlexionAudioProcessor* processor = nullptr;
    juce::ValueTree state;
    std::atomic<int> slot {-1};
    bool bound = false;
    std::atomic<bool> placeholder {true};
    std::array<std::atomic<float>, maxParameters> parameterValues {};
    std::array<std::atomic<NodeIO*>, maxInputJacks> inputJacks {};
    std::array<std::atomic<NodeIO*>, maxOutputJacks> outputJacks {};
    // Written by prepare, read by the unit's own processing.
    float sampleRate = 44100.0f;
    int blockSize = 128;
    int numChannels = 2;
    int firstHostParameter = -1;
    // Made by the constructor of a kind with a scope (one ring of 512 entries
    // of 128 samples), written by its render.
    std::shared_ptr<SignalFeed> signalFeed;

private:
    std::atomic<double> preparedRate {44100.0};
    std::atomic<int> preparedBlockSize {128}, preparedChannels {2};
    // The longest block the unit's buffers were built for (0 before its first
    // prepare); a smaller block size keeps them.
    int memoryBlockSize = 0;
    double memoryRate = 0.0;
    bool memoryKept = false;

    void setConnectionsFromTree (bool inputsOnly);
    // The display names "slot<N> - <parameter>" of the unit's parameters at
    // its slot, made when the slot or the tree changes.
    void nameHostParameters();
    void keepIdentity (juce::ValueTree& newState) const;
    bool isValidHostIndex (int index) const;
    void addListenerTo (int hostIndex);
    void removeListenerFrom (int hostIndex);
    std::atomic<ParameterChanges> changedParameters {0};
    juce::StringArray hostNames;
    // Whether a host parameter may have the unit as a listener; changed under
    // the callback lock.
    bool listening = false;

    // What a host parameter change needs, written by the binding (under the
    // callback lock, before any listener is attached): the bound host
    // indexes (firstBound up to firstBound + numBound - 1, in parameter
    // order) and each parameter's range.
    std::atomic<int> firstBound {-1}, numBound {0};
    std::array<std::atomic<float>, maxParameters> rangeMin {}, rangeMax {};
    // The host value each bound parameter last had for the unit: the one
    // the binding gave the host, or the last change the unit took. A change
    // that arrives after the binding but before the listeners are attached
    // (hosts automate outside the callback lock) is found by comparing.
    std::array<std::atomic<float>, maxParameters> seenNormalised {};
    // Values for "p_value" not yet written into the tree, and their marks.
    std::array<std::atomic<float>, maxParameters> storedValues {};
    std::atomic<ParameterChanges> unsavedParameters {0};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NodeBase)
};

// The per-sample helpers, inline: units call them for every sample.
inline float NodeBase::getParameterValue (int index) const noexcept
{
    return juce::isPositiveAndBelow (index, maxParameters) ? parameterValues[(size_t) index].load (std::memory_order_relaxed)
                                                           : 0.0f;
}

inline NodeIO* NodeBase::getInputJack (int k) const noexcept
{
    return juce::isPositiveAndBelow (k, maxInputJacks) ? inputJacks[(size_t) k].load (std::memory_order_acquire) : nullptr;
}

inline float NodeBase::modulatedValue (float base, float mod, float min, float max, float depth) noexcept
{
    float v = base + mod * max * depth;
    if (max < v)
        v = max;
    if (!(min <= v)) // also maps a NaN from the jack into range
        v = min;
    return v;
}

inline float NodeBase::readJackSample (int sampleIndex, const NodeIO* peer) noexcept
{
    if (peer == nullptr)
        return 0.0f;
    const auto* data = peer->getBufferData();
    if (data == nullptr || !juce::isPositiveAndBelow (sampleIndex, peer->getBufferLength()))
        return 0.0f;
    return data[sampleIndex];
}

// Rounds halves away from zero (std::round semantics, unlike roundToInt).
inline float roundHalfAwayFromZero (float v) noexcept { return std::round (v); }
