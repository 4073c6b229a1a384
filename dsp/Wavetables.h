#pragma once

#include <juce_dsp/juce_dsp.h>

// The LFO's shared wavetables: 1024 points each plus a guard point that
// repeats the last one, built once and read-only afterwards.
inline constexpr int lfoTableSize = 1024;

const juce::dsp::LookupTable<float>& lfoSineTable();
const juce::dsp::LookupTable<float>& lfoTriangleTable();
const juce::dsp::LookupTable<float>& lfoSquareTable();
const juce::dsp::LookupTable<float>& lfoSawTable();
