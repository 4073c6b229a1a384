#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>

// One harness per input that comes from outside. Each takes any bytes, must
// never crash, hang or leak, and aborts when an accepted input leaves the
// board playing non-finite audio or a refused one changes the board.
namespace fuzz
{
using Harness = int (*) (const std::uint8_t* data, std::size_t size);

// Host state through setStateInformation.
int hostState (const std::uint8_t* data, std::size_t size);
// A ".pxpat" patch preset file through loadPatchPreset, and as a program.
int patchPreset (const std::uint8_t* data, std::size_t size);
// A ".pxp" unit preset file through the unit preset reader and loadUnitPreset.
int unitPreset (const std::uint8_t* data, std::size_t size);
// The standalone's settings file, its device set-up and its stored board.
int settingsFile (const std::uint8_t* data, std::size_t size);
// Typed value text and raw host values for a bound host parameter.
int valueText (const std::uint8_t* data, std::size_t size);

// Writes the seed corpora (one folder per harness name) into the folder.
bool makeSeeds (const juce::File& folder);

struct NamedHarness
{
    const char* name;
    Harness run;
};

inline constexpr NamedHarness harnesses[] = {
    {"state", &hostState}, {"pxpat", &patchPreset}, {"pxp", &unitPreset}, {"settings", &settingsFile}, {"value_text", &valueText},
};
} // namespace fuzz
