#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "engine/Constants.h"
#include "engine/ListenerTable.h"
#include "engine/ParameterBits.h"

#include <atomic>

// The processor's listeners from outside the engine: the format wrapper
// (through which the host hears of values, gestures and changes) and the
// standalone holder. They live in a table of ours, not in JUCE's list: JUCE
// reads its list without a lock while it tells a value, so a host that stops
// listening while another thread tells one could still be called, its
// listener then freed. Here a listener can leave at any time, and once
// removeListener returns no call reaches it.
//
// In a VST3 build JUCE's wrapper keeps a value told off the message thread in
// a cache that its next process call hands the host as output parameter
// changes, across a restore made before that call (which the restore cannot
// reach: the wrapper drops what it is told while it sets a state). So a
// restore's values wait here, one bit per parameter, and the audio thread
// hands each to the wrapper at the start of its next block, as the value is
// then: that block carries the restored values over any older one in the
// cache. A VST2 host on Linux takes values only on its audio thread: there
// every value the board tells waits here the same way.
class HostListeners
{
public:
    using Listener = juce::AudioProcessorListener;

    explicit HostListeners (juce::AudioProcessor& owner) : processor (owner) {}

    void add (Listener& listener) { table.add (listener); }
    // Waits for the calls to the table under way; never from inside one.
    void remove (Listener& listener) { table.remove (listener); }

    // A host parameter's value or gesture, from its JUCE listener.
    void valueChanged (int index, float value);
    void gestureChanged (int index, bool starting);
    // The parameter display, programs or latency changed.
    void changed (const Listener::ChangeDetails& details);

    // The host hears of this parameter's value at the next block: a VST3
    // restore's values, which its own call may not tell, and every value the
    // board tells where the host takes values on its audio thread only.
    void waitForTheAudioThread (int index) noexcept;
    // Audio thread, at the start of each block: hands the host the values
    // waiting, each as it is now. Allocates nothing; JUCE's VST3 wrapper
    // asks which thread it is on (a mutex held elsewhere only to read a
    // thread id) and stores the value in its cache, and JUCE's VST2 wrapper
    // calls the host at once.
    void handWaitingValues() noexcept;

private:
    juce::AudioProcessor& processor;
    ListenerTable<Listener> table;
    ParameterBits<masterBypassIndex + 1> waiting;
    std::atomic<bool> anyWaiting {false};
};
