#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>

// A bounded check of XML text that comes from outside (host state, patch
// presets, program files, the standalone's settings), run before JUCE's parser
// sees a byte of it. JUCE's parser recurses per element, loops on some
// processing instructions, expands entities without bound and reads past the
// end of invalid UTF-8; the accepted language is a plain subset of XML that
// it parses safely and in linear time:
// - valid UTF-8 (no overlong forms, surrogates or code points above
//   U+10FFFF), no control characters other than tab, line feed and carriage
//   return;
// - an optional XML declaration at the very start, then exactly one root
//   element with nothing but white space and comments before and after it;
// - no DOCTYPE, no other declaration, no processing instruction; comments
//   anywhere outside tags and CDATA sections inside elements are skipped (a
//   CDATA section counts as an element), each ending at its first "-->" or
//   "]]>" as in JUCE's parser;
// - ASCII names; quoted attribute values without '<'; references only to the
//   five predefined entities and to valid code points (&#n; and &#xh;);
// - matching end tags, and the limits below.
// The check takes one pass over the text.
namespace XmlCheck
{
struct Limits
{
    // Element nesting, the root being depth 1.
    int maxDepth;
    // Elements and non-blank text runs of the whole document.
    int maxElements;
    int maxAttributesPerElement;
    // Bytes of one attribute value as written (references counted as written).
    size_t maxAttributeLength;
    // The work references in attribute values cost JUCE's parser: at each one
    // it grows the value's string to the exact size, copying what the value
    // holds so far. Each reference counts the bytes of its value before it;
    // the sum over the document is bounded, so that any number of references
    // in short values (JUCE's writer turns every non-ASCII character into
    // one: a device name of 64 Cyrillic letters is 64 references) passes, and
    // many references in long values do not.
    juce::uint64 maxReferenceWork;
};

// The host state and patch presets: "Plexion" > "nodes" > unit > "params" >
// parameter nests five deep, and a full board of the widest kinds holds a few
// thousand elements. The reference work is what 32 references at the end of
// every attribute of a 4 MB state would cost.
inline constexpr Limits stateLimits {8, 16384, 32, 1024, 32ull * 4 * 1024 * 1024};

// The standalone's settings file: a few values, one of them the board's state
// as Base64 text, and the audio device set-up as XML. The reference work is
// what 32 references at the end of an 8 MB value would cost.
inline constexpr Limits settingsLimits {16, 4096, 32, 8 * 1024 * 1024, 32ull * 8 * 1024 * 1024};

// Whether the bytes are well-formed UTF-8 holding no NUL and no control
// character other than tab, line feed and carriage return.
bool isValidText (const char* text, size_t length) noexcept;

// An empty text when the XML is acceptable under the limits, else the reason.
juce::String check (const char* text, size_t length, const Limits& limits);

// The checked text parsed by JUCE; null when the check or the parser refuses it.
std::unique_ptr<juce::XmlElement> parse (const char* text, size_t length, const Limits& limits);
std::unique_ptr<juce::XmlElement> parse (const juce::String& text, const Limits& limits);
} // namespace XmlCheck
