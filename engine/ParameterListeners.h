#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "engine/ListenerTable.h"

// The listeners of one host parameter that belong to this program: the unit
// bound to it and the widgets that show it.
//
// JUCE keeps a parameter's listeners in a list whose lock it holds while it
// calls them and, right after them, the host (the format wrapper's listener).
// Adding or removing a listener there waits for whatever the host does in its
// callback, and a host may wait there for a lock of its own, the very lock it
// holds while it asks for a save or processes a block. Ours live in a table
// of our own instead, which the parameter's one JUCE listener calls from.
using ParameterListeners = ListenerTable<juce::AudioProcessorParameter::Listener>;
