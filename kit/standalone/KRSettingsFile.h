#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

// The standalone's settings file. JUCE's PropertiesFile parses its file
// unchecked (and reads a "PROP" binary form with any count it finds), and a
// value it hands back as XML is parsed again: both are checked by XmlCheck
// first.
namespace KRSettingsFile
{
// Larger than any file the standalone writes (the board's state in Base64 is
// the largest value).
inline constexpr juce::int64 maxFileSize = 8 * 1024 * 1024;

// Whether the bytes are a settings file JUCE may read: XML within the
// settings limits, no larger than maxFileSize.
bool isAcceptable (const void* data, size_t size);

// Opens the settings file. A file that is not acceptable is moved aside (the
// same name with ".refused" appended, replacing an older one) so that the
// standalone starts with default settings and writes a new file.
std::unique_ptr<juce::PropertiesFile> open (const juce::File& file, const juce::PropertiesFile::Options& options);

// The XML a value holds (the audio device set-up), checked; null when the
// value is missing or refused.
std::unique_ptr<juce::XmlElement> readXmlValue (const juce::PropertySet& settings, juce::StringRef key);
} // namespace KRSettingsFile
