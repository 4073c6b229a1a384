#include "kit/standalone/KRSettingsFile.h"

#include "engine/XmlCheck.h"

namespace KRSettingsFile
{
bool isAcceptable (const void* data, size_t size)
{
    return data != nullptr && size > 0 && size <= (size_t) maxFileSize &&
           XmlCheck::check (static_cast<const char*> (data), size, XmlCheck::settingsLimits).isEmpty();
}

std::unique_ptr<juce::PropertiesFile> open (const juce::File& file, const juce::PropertiesFile::Options& options)
{
    if (file.exists())
    {
        juce::MemoryBlock data;
        const bool readable = file.existsAsFile() && file.getSize() <= maxFileSize && file.loadFileAsData (data);
        if (!readable || !isAcceptable (data.getData(), data.getSize()))
        {
            const auto aside = file.getSiblingFile (file.getFileName() + ".refused");
            aside.deleteRecursively();
            file.moveFileTo (aside);
        }
    }
    return std::make_unique<juce::PropertiesFile> (file, options);
}

std::unique_ptr<juce::XmlElement> readXmlValue (const juce::PropertySet& settings, juce::StringRef key)
{
    const auto text = settings.getValue (key);
    if (text.isEmpty())
        return nullptr;
    return XmlCheck::parse (text, XmlCheck::settingsLimits);
}
} // namespace KRSettingsFile
