#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

// JUCE's own Base64 form of a block of bytes (what
// juce::MemoryBlock::toBase64Encoding writes: the byte count in decimal, a
// dot, then six bits per character from the table ".A-Za-z0-9+", the lowest
// bits first), read from text that comes from outside. JUCE's reader
// allocates whatever count the text starts with before it looks at the rest
// ("-1." asks for (size_t) -1 bytes and throws); this one checks the count
// against a limit and against the characters that follow before it allocates.
namespace Base64Text
{
// Fills data and returns true when the text is exactly that form for at most
// maxSize bytes: the count as decimal digits, a dot, and exactly the
// (8 * count + 5) / 6 characters from the table that JUCE writes for it.
// Anything else (a sign, white space, a character outside the table, too few
// or too many characters) leaves data empty and returns false.
bool decode (juce::StringRef text, size_t maxSize, juce::MemoryBlock& data);
} // namespace Base64Text
