/*
 * Maps typed names, unit kinds and screenshots to files under the presets folder. It also reads
 * preset files within a size bound and lists a kind's presets. Every refusal is a failed Result
 * carrying the alert text, so callers can pass it on unchanged.
 */
#include "editor/presets/PresetFiles.h"

#include "engine/BoundedFile.h"
#include "engine/Constants.h"
#include "engine/FileReplacement.h"
#include "engine/FolderWalk.h"

namespace PresetFiles
{
juce::Result fileForName (const juce::File& folder, const juce::String& typedName, const juce::String& extension,
                          juce::File& result)
{
    // Surrounding spaces are dropped, so " Warm Pad " with extension ".pxp" names "Warm Pad.pxp".
    const auto name = typedName.trim();
    const auto refuse = [] (const juce::String& why) { return juce::Result::fail (why); };

    if (name.isEmpty())
        return refuse ("Please type a name for the preset.");
    // The specific checks come before createLegalFileName, so the alert names the actual problem
    // wherever one of them applies.
    for (auto c : name)
        if (c < 0x20 || c == 0x7f)
            return refuse ("A preset name cannot hold control characters.");
    if (name.containsAnyOf ("/\\") || name.startsWithChar ('~'))
        return refuse ("A preset name cannot hold / or \\ or start with ~.");
    if (name.startsWithChar ('.'))
        return refuse ("A preset name cannot start with a dot.");
    // The length counts characters of the trimmed name, before the extension is added.
    if (name.length() > 120)
        return refuse ("Please type a shorter name for the preset.");
    if (juce::File::createLegalFileName (name) != name)
        return refuse ("A preset name cannot hold any of the characters \" # @ , ; : < > * ^ | ?");

    const auto file = folder.getChildFile (name + extension);
    // Whatever passed the checks above, the resulting file must sit directly in folder.
    if (file.getParentDirectory() != folder)
        return refuse ("Please type a plain name for the preset.");
    result = file;
    return juce::Result::ok();
}

juce::Result readFile (const juce::File& file, size_t maxSize, juce::MemoryBlock& data)
{
    switch (BoundedFile::read (file, maxSize, data))
    {
        case BoundedFile::Status::read:
            return juce::Result::ok();
        case BoundedFile::Status::missing:
            return juce::Result::fail ("Could not open " + file.getFileName() + ".");
        case BoundedFile::Status::tooLarge:
            return juce::Result::fail (file.getFileName() + " is too large for a preset.");
        // A directory and an unreadable file both fall through to the generic message after the
        // switch.
        case BoundedFile::Status::notAFile:
        case BoundedFile::Status::failed:
            break;
    }
    return juce::Result::fail ("Could not read " + file.getFileName() + ".");
}

juce::File unitUserFolder (const juce::String& kind) { return presetsFolder().getChildFile (kind).getChildFile ("User"); }
juce::File unitFactoryFolder (const juce::String& kind) { return presetsFolder().getChildFile (kind).getChildFile ("Factory"); }
juce::File patchUserFolder() { return presetsFolder().getChildFile ("User"); }

juce::Array<juce::File> findUnitPresets (const juce::File& folder, bool factoryOrder, juce::StringArray* gaps)
{
    // The ".pxp" match ignores case where the file system does.
    auto walk = FolderWalk::walk (folder, ".pxp", !juce::File::areFileNamesCaseSensitive());
    if (gaps != nullptr)
        gaps->addArray (walk.describeGaps());
    auto files = std::move (walk.files);
    if (!factoryOrder)
        return files;

    // stable_sort keeps the walk's order for paths that compare equal when case is ignored.
    std::stable_sort (files.begin(), files.end(),
                      [] (const juce::File& a, const juce::File& b)
                      { return a.getFullPathName().compareIgnoreCase (b.getFullPathName()) < 0; });
    const auto init =
        std::find_if (files.begin(), files.end(), [] (const juce::File& f) { return f.getFileNameWithoutExtension() == "init"; });
    // rotate moves only "init" to the front and keeps the others in order, so [a, b, init, c]
    // becomes [init, a, b, c].
    if (init != files.end())
        std::rotate (files.begin(), init, init + 1);
    return files;
}

juce::Result writeScreenshot (const juce::Image& image, const juce::File& folder, juce::File& written)
{
    juce::MemoryOutputStream png;
    // An invalid image or a failed encode fails before any file is named or written.
    if (!image.isValid() || !juce::PNGImageFormat().writeImageToStream (image, png))
        return juce::Result::fail ("Could not save the screenshot.");

    auto file = folder.getChildFile (juce::String (juce::Time::currentTimeMillis()) + ".png");
    // Two pictures in one millisecond keep both.
    if (file.exists())
        file = file.getNonexistentSibling();
    // written is set only when the write succeeded.
    const auto result = FileReplacement::write (file, png.getData(), png.getDataSize(), "the screenshot");
    if (result.wasOk())
        written = file;
    return result;
}
} // namespace PresetFiles
