#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "engine/ParameterListeners.h"

#include <atomic>

class HostListeners;

// A host parameter lent to the units. Its host range is always 0 to 1; the
// five float fields describe the unit parameter bound to it (for the knobs and
// for the units' own conversion), and its display name follows the binding.
class PXAudioParameterFloat : public juce::AudioParameterFloat
{
public:
    // "master_bypass": a step of 0.01 over min..max.
    PXAudioParameterFloat (const juce::String& id, const juce::String& name, float min, float max, float defaultValue);

    // A generic parameter: empty name, the given range and default.
    PXAudioParameterFloat (const juce::String& id, juce::NormalisableRange<float> range, float defaultValue);

    ~PXAudioParameterFloat() override;

    // The display name, or for a generic parameter that no unit binds a
    // placeholder made of "param" and its id: hosts need a title for every
    // parameter (VST3 validators refuse empty ones). Some VST3 hosts (Ardour)
    // read the titles once, when they create the plug-in, before the board is
    // restored, and keep them for parameters bound later: the placeholder
    // therefore says nothing that a binding could make false.
    juce::String getName (int maximumStringLength) const override;

    // The name the binding gave, empty while unbound.
    juce::String getDisplayName() const;
    void setDisplayName (const juce::String& newName);

    // The plain value (within the host range). A host value that is no finite
    // number never replaces it, one outside 0..1 is taken as the nearer end,
    // and typed text that reads as no number keeps it.
    float get() const noexcept { return plainValue.load (std::memory_order_relaxed); }
    operator float() const noexcept { return get(); }

    // The program's own listeners (units, widgets) hear the parameter through
    // a table of ours (ParameterListeners), never through JUCE's list, whose
    // lock JUCE holds while it calls the host: adding and removing them then
    // never waits for a host callback.
    void subscribe (juce::AudioProcessorParameter::Listener& listener) { listeners.add (listener); }
    // Once it returns, no call reaches the listener.
    void unsubscribe (juce::AudioProcessorParameter::Listener& listener) { listeners.remove (listener); }
    // Tells the table's listeners the value as it is now; JUCE's listeners
    // and the host's hear nothing, and no JUCE lock is taken.
    void tellOwnListeners();
    // For the audio thread, where a VST2 host takes the plug-in's own values
    // and gestures: sets the value and tells it, or tells a gesture, to the
    // table's listeners and then the host's, as setValueNotifyingHost and
    // begin/endChangeGesture do, but without JUCE's list and its lock. That
    // list holds only the relay and the value tree state's adapter, whose
    // tree a save does not take the values from (the processor writes them).
    void setValueTellingListeners (float newValue);
    void tellGesture (bool starting);
    // The processor's host listeners, which hear every value and gesture
    // after the table (JUCE's list of the processor's listeners stays empty:
    // see HostListeners). Set by the processor; none for a parameter of its
    // own.
    void setHostListeners (HostListeners* host) noexcept { relay.host.store (host); }

    std::atomic<float> minValue {0.0f};
    std::atomic<float> maxValue {1.0f};
    std::atomic<float> skewFactor {0.0f};
    std::atomic<float> skewMagnitude {1.0f};
    std::atomic<float> defaultValue {0.5f};

private:
    float getValue() const override;
    void setValue (float newValue) override;
    float getValueForText (const juce::String& text) const override;

    std::atomic<float> plainValue;

    // The parameter's one JUCE listener, registered for its whole life: it
    // passes every value and gesture on to the table, then to the host's
    // listeners.
    struct Relay final : juce::AudioProcessorParameter::Listener
    {
        explicit Relay (ParameterListeners& table) : listeners (table) {}
        void parameterValueChanged (int index, float value) override;
        void parameterGestureChanged (int index, bool starting) override;
        // The table alone.
        void tellOwn (int index, float value);
        ParameterListeners& listeners;
        std::atomic<HostListeners*> host {nullptr};
    };
    ParameterListeners listeners;
    Relay relay {listeners};

    // The name is read by hosts on their own threads while a rebuild may set
    // it; the spin lock keeps the string's reference count consistent.
    juce::String displayName;
    mutable juce::SpinLock nameLock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PXAudioParameterFloat)
};
