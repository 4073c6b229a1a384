#include "kit/standalone/KRSettingsFile.h"

#include "engine/BoundedFile.h"
#include "engine/FileReplacement.h"
#include "engine/XmlCheck.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace
{
const char* const rootTag = "PROPERTIES";
const char* const valueTag = "VALUE";

// A "VALUE" element as JUCE's PropertiesFile reads it: its first child element
// as single-line XML, else its "val" attribute; nameless values are skipped.
void takeValue (const juce::XmlElement& element, juce::StringPairArray& values)
{
    const auto name = element.getStringAttribute ("name");
    if (name.isEmpty())
        return;
    for (const auto* child : element.getChildIterator())
        if (!child->isTextElement())
        {
            values.set (name, child->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()));
            return;
        }
    values.set (name, element.getStringAttribute ("val"));
}

size_t find (const char* s, size_t n, size_t from, const char* literal)
{
    const auto length = std::strlen (literal);
    for (size_t i = from; i + length <= n; ++i)
        if (std::memcmp (s + i, literal, length) == 0)
            return i;
    return std::string::npos;
}

bool isSpace (char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Each "<VALUE ...>...</VALUE>" or "<VALUE .../>" of a refused text, checked
// and parsed on its own. Every search starts past the previous one (the
// position of the next end tag is kept while it lies ahead), so the whole
// text is looked at a bounded number of times.
void salvageValues (const char* s, size_t n, juce::StringPairArray& values)
{
    const size_t none = std::string::npos;
    size_t position = 0, nextEndTag = 0;
    bool endTagAhead = true;
    for (;;)
    {
        const auto start = find (s, n, position, "<VALUE");
        if (start == none)
            return;
        size_t p = start + 6;
        if (p < n && !(isSpace (s[p]) || s[p] == '/' || s[p] == '>'))
        {
            position = p;
            continue;
        }

        // The start tag's '>' outside quotes; a '<' first means the tag is
        // broken and the next one is looked for from there.
        char quote = 0;
        for (; p < n; ++p)
        {
            const auto c = s[p];
            if (quote != 0)
            {
                if (c == quote)
                    quote = 0;
            }
            else if (c == '"' || c == '\'')
            {
                quote = c;
            }
            else if (c == '<' || c == '>')
            {
                break;
            }
        }
        if (p >= n)
            return;
        if (s[p] == '<')
        {
            position = p;
            continue;
        }

        size_t end = p + 1;
        if (s[p - 1] != '/')
        {
            if (endTagAhead && nextEndTag < end)
            {
                nextEndTag = find (s, n, end, "</VALUE>");
                endTagAhead = nextEndTag != none;
            }
            if (!endTagAhead)
            {
                position = end;
                continue;
            }
            end = nextEndTag + 8;
        }

        if (const auto element = XmlCheck::parse (s + start, end - start, XmlCheck::settingsLimits))
            if (element->hasTagName (valueTag))
                takeValue (*element, values);
        position = end;
    }
}

// The number of a refused copy's name (1 to maxCopyNumber, no leading zero,
// so that a number has one name), or -1.
juce::int64 copyNumber (const juce::File& copy, const juce::String& prefix)
{
    const auto name = copy.getFileName();
    if (!name.startsWith (prefix))
        return -1;
    const auto digits = name.substring (prefix.length());
    if (digits.isEmpty() || digits.length() > 12 || digits[0] == '0' || !digits.containsOnly ("0123456789"))
        return -1;
    return digits.getLargeIntValue();
}

juce::String copyPrefix (const juce::File& settingsFile) { return settingsFile.getFileName() + ".refused."; }

// Whether anything at all, a dangling or looping link included, is at the
// path.
bool entryExists (const juce::File& f)
{
    struct stat info
    {
    };
    return ::lstat (f.getFullPathName().toRawUTF8(), &info) == 0;
}

// Renames the copies (oldest first) to the numbers 1, 2, ... as far as each
// name is free; a copy that cannot be renamed keeps its number, and so do the
// ones after it, so the order stays.
void numberFromOne (juce::Array<juce::File>& copies, const juce::File& settingsFile)
{
    const auto prefix = copyPrefix (settingsFile);
    for (int i = 0; i < copies.size(); ++i)
    {
        if (copyNumber (copies[i], prefix) == i + 1)
            continue;
        const auto renamed = settingsFile.getSiblingFile (prefix + juce::String (i + 1));
        if (entryExists (renamed) ||
            std::rename (copies[i].getFullPathName().toRawUTF8(), renamed.getFullPathName().toRawUTF8()) != 0)
            return;
        copies.set (i, renamed);
    }
}
} // namespace

KRSettingsFile::KRSettingsFile (const juce::File& fileToUse, int millisecondsBeforeSaving)
    : file (fileToUse), saveDelay (millisecondsBeforeSaving)
{
    juce::MemoryBlock data;
    const auto status = BoundedFile::read (file, (size_t) maxFileSize, data);
    if (status == BoundedFile::Status::missing)
        return;

    juce::StringPairArray values;
    const bool accepted = status == BoundedFile::Status::read && readValues (data.getData(), data.getSize(), values);
    getAllProperties().addArray (values);
    if (!accepted)
    {
        refused = true;
        moveAside();
        save();
    }
}

KRSettingsFile::~KRSettingsFile() { saveIfNeeded(); }

bool KRSettingsFile::readValues (const void* data, size_t size, juce::StringPairArray& values)
{
    if (data == nullptr || size == 0 || size > (size_t) maxFileSize)
        return false;
    const auto* text = static_cast<const char*> (data);
    if (const auto xml = XmlCheck::parse (text, size, XmlCheck::settingsLimits); xml != nullptr && xml->hasTagName (rootTag))
    {
        for (const auto* element : xml->getChildWithTagNameIterator (valueTag))
            takeValue (*element, values);
        return true;
    }
    salvageValues (text, size, values);
    return false;
}

std::unique_ptr<juce::XmlElement> KRSettingsFile::readXmlValue (const juce::PropertySet& settings, juce::StringRef key)
{
    const auto text = settings.getValue (key);
    if (text.isEmpty())
        return nullptr;
    return XmlCheck::parse (text, XmlCheck::settingsLimits);
}

void KRSettingsFile::propertyChanged()
{
    needsWriting = true;
    if (saveDelay > 0)
        startTimer (saveDelay);
    else if (saveDelay == 0)
        saveAndReport();
}

void KRSettingsFile::timerCallback() { saveAndReport(); }

juce::Result KRSettingsFile::saveAndReport()
{
    const auto result = saveIfNeeded();
    if (result.failed() && onSaveFailure != nullptr)
        onSaveFailure (result);
    return result;
}

bool KRSettingsFile::needsSaving() const
{
    const juce::ScopedLock sl (getLock());
    return needsWriting;
}

juce::Result KRSettingsFile::saveIfNeeded()
{
    const juce::ScopedLock sl (getLock());
    return needsWriting ? save() : juce::Result::ok();
}

juce::Result KRSettingsFile::save()
{
    const juce::ScopedLock sl (getLock());
    stopTimer();

    // Until the changed values are on the disk they still need writing.
    needsWriting = true;
    if (file == juce::File())
        return juce::Result::fail ("Could not save the settings: no file was named.");
    if (refusedFileInPlace)
        if (const auto kept = moveAside(); kept.failed())
            return kept;

    juce::XmlElement document (rootTag);
    const auto& all = getAllProperties();
    for (int i = 0; i < all.size(); ++i)
    {
        auto* element = document.createNewChildElement (valueTag);
        element->setAttribute ("name", all.getAllKeys()[i]);
        // A value that holds XML (the device set-up) is stored as XML.
        if (auto xml = XmlCheck::parse (all.getAllValues()[i], XmlCheck::settingsLimits))
            element->addChildElement (xml.release());
        else
            element->setAttribute ("val", all.getAllValues()[i]);
    }

    // JUCE's own form, as XmlElement::writeTo (File) writes it.
    const auto text = document.toString();
    const auto result = FileReplacement::write (file, text.toRawUTF8(), text.getNumBytesAsUTF8(), "the settings");
    if (result.wasOk())
        needsWriting = false;
    return result;
}

void KRSettingsFile::keepRefusedCopy()
{
    const juce::ScopedLock sl (getLock());
    if (keptAside || refusedFileInPlace)
        return;
    moveAside();
    save();
}

juce::Array<juce::File> KRSettingsFile::findRefusedCopies (const juce::File& settingsFile)
{
    const auto prefix = copyPrefix (settingsFile);
    auto copies = settingsFile.getParentDirectory().findChildFiles (juce::File::findFilesAndDirectories, false, prefix + "*",
                                                                    juce::File::FollowSymlinks::no);
    copies.removeIf ([&] (const juce::File& f) { return copyNumber (f, prefix) < 0; });
    std::sort (copies.begin(), copies.end(),
               [&] (const juce::File& a, const juce::File& b) { return copyNumber (a, prefix) < copyNumber (b, prefix); });
    return copies;
}

juce::Result KRSettingsFile::moveAside()
{
    const auto holdBack = [this] (const juce::String& reason)
    {
        refusedFileInPlace = true;
        return juce::Result::fail ("Could not save the settings: the refused settings file " + file.getFullPathName() +
                                   " could not be kept aside (" + reason + "), and it is not written over.");
    };

    // Nothing there (any more): nothing to keep.
    if (!entryExists (file))
    {
        refusedFileInPlace = false;
        keptAside = true;
        return juce::Result::ok();
    }

    // The copies are numbered from 1 before a number is chosen, so that the
    // new one stays small even after copies were deleted or added by hand.
    auto copies = findRefusedCopies (file);
    numberFromOne (copies, file);
    const auto next = copies.isEmpty() ? 1 : copyNumber (copies.getLast(), copyPrefix (file)) + 1;
    if (next > maxCopyNumber)
        return holdBack ("there are too many refused copies");
    const auto copy = file.getSiblingFile (copyPrefix (file) + juce::String (next));
    if (entryExists (copy))
        return holdBack (copy.getFileName() + " is in the way");

    // rename moves the entry itself, whatever it is: a FIFO, a directory, or
    // a link that loops (which juce::File takes for missing).
    if (std::rename (file.getFullPathName().toRawUTF8(), copy.getFullPathName().toRawUTF8()) != 0)
        return holdBack (juce::String (std::strerror (errno)).toLowerCase());
    refusedFileInPlace = false;
    keptAside = true;

    copies.add (copy);
    while (copies.size() > maxRefusedCopies)
    {
        copies.getReference (0).deleteRecursively();
        copies.remove (0);
    }
    numberFromOne (copies, file);
    return juce::Result::ok();
}
