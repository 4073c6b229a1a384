#include "kit/standalone/KRSettingsFile.h"

#include "engine/BoundedFile.h"
#include "engine/FileReplacement.h"
#include "engine/XmlCheck.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <iterator>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

namespace
{
const char* const rootTag = "PROPERTIES";
const char* const valueTag = "VALUE";

// Values in the order of their "VALUE" elements, a key met again included.
using Pairs = std::vector<std::pair<juce::String, juce::String>>;

// A "VALUE" element as JUCE's PropertiesFile reads it: its first child element
// as single-line XML, else its "val" attribute; nameless values are skipped.
void takeValue (const juce::XmlElement& element, Pairs& values)
{
    const auto name = element.getStringAttribute ("name");
    if (name.isEmpty())
        return;
    for (const auto* child : element.getChildIterator())
        if (!child->isTextElement())
        {
            values.emplace_back (name, child->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()));
            return;
        }
    values.emplace_back (name, element.getStringAttribute ("val"));
}

// The values of a whole settings text, or false when it is refused.
bool readWhole (const char* text, size_t size, Pairs& values)
{
    if (text == nullptr || size == 0 || size > (size_t) KRSettingsFile::maxFileSize)
        return false;
    const auto xml = XmlCheck::parse (text, size, XmlCheck::settingsLimits);
    if (xml == nullptr || !xml->hasTagName (rootTag))
        return false;
    for (const auto* element : xml->getChildWithTagNameIterator (valueTag))
        takeValue (*element, values);
    return true;
}

// Each key once, as StringPairArray::set would leave them one after the other
// (a key met again keeps its first spelling and takes the later value), with
// one look-up per value instead of a search of all the keys so far.
Pairs withoutRepeats (const Pairs& values, bool ignoreCase)
{
    Pairs unique;
    std::unordered_map<juce::String, size_t> index;
    for (const auto& [key, value] : values)
    {
        const auto [it, isNew] = index.emplace (ignoreCase ? key.toLowerCase() : key, unique.size());
        if (isNew)
            unique.emplace_back (key, value);
        else
            unique[it->second].second = value;
    }
    return unique;
}

// The text save() writes for these values: JUCE's settings form, a value that
// holds XML written as XML. Children are put in front, last value first, so
// that no child list is walked again for each value.
juce::String writtenText (const Pairs& values)
{
    juce::XmlElement document (rootTag);
    for (auto it = values.rbegin(); it != values.rend(); ++it)
    {
        auto element = std::make_unique<juce::XmlElement> (valueTag);
        element->setAttribute ("name", it->first);
        if (auto xml = XmlCheck::parse (it->second, XmlCheck::settingsLimits))
            element->addChildElement (xml.release());
        else
            element->setAttribute ("val", it->second);
        document.prependChildElement (element.release());
    }
    return document.toString();
}

// Whether these values, once written, are read back as they are (the reader
// accepts the file and finds the same keys and values): what the standalone
// writes, it must read at its next start.
bool readsBack (const Pairs& values)
{
    const auto text = writtenText (values);
    const auto* utf8 = text.toRawUTF8();
    Pairs again;
    return readWhole (utf8, std::strlen (utf8), again) && again == values;
}

bool isSpace (char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

size_t find (const char* s, size_t n, size_t from, const char* literal)
{
    const auto length = std::strlen (literal);
    for (size_t i = from; i + length <= n; ++i)
        if (std::memcmp (s + i, literal, length) == 0)
            return i;
    return std::string::npos;
}

// The raw text of the first "name" attribute between a start tag's name and
// its end (from .. to), as [begin, end); false when there is none or the
// attributes are malformed (the element is then refused by the check anyway).
bool findNameAttribute (const char* s, size_t from, size_t to, size_t& begin, size_t& end)
{
    size_t i = from;
    const auto skipSpace = [&]
    {
        while (i < to && isSpace (s[i]))
            ++i;
    };
    for (;;)
    {
        skipSpace();
        const auto nameStart = i;
        while (i < to && !isSpace (s[i]) && s[i] != '=' && s[i] != '/')
            ++i;
        const auto nameEnd = i;
        skipSpace();
        if (nameEnd == nameStart || i >= to || s[i] != '=')
            return false;
        ++i;
        skipSpace();
        if (i >= to || (s[i] != '"' && s[i] != '\''))
            return false;
        const auto quote = s[i++];
        const auto valueStart = i;
        while (i < to && s[i] != quote)
            ++i;
        if (i >= to)
            return false;
        if (nameEnd - nameStart == 4 && std::memcmp (s + nameStart, "name", 4) == 0)
        {
            begin = valueStart;
            end = i;
            return true;
        }
        ++i;
    }
}

constexpr auto numKeptKeys = std::size (KRSettingsFile::keptKeys);

constexpr size_t longestKeptKey()
{
    size_t longest = 0;
    for (const auto* key : KRSettingsFile::keptKeys)
    {
        size_t length = 0;
        while (key[length] != 0)
            ++length;
        longest = std::max (longest, length);
    }
    return longest;
}

// Which kept key a "name" attribute's raw text (between quotes at begin - 1
// and end) stands for, or -1. Text without references is compared byte for
// byte; text with references is read by the parser when it is short enough to
// be one of the keys written with references.
int keptKeyIndex (const char* s, size_t begin, size_t end)
{
    const auto length = end - begin;
    const auto indexOf = [] (const char* name, size_t nameLength)
    {
        for (size_t k = 0; k < numKeptKeys; ++k)
            if (nameLength == std::strlen (KRSettingsFile::keptKeys[k]) &&
                std::memcmp (name, KRSettingsFile::keptKeys[k], nameLength) == 0)
                return (int) k;
        return -1;
    };
    if (std::memchr (s + begin, '&', length) == nullptr)
        return indexOf (s + begin, length);

    // The longest reference to one character is ten bytes ("&#x00004A;").
    if (length > 10 * longestKeptKey())
        return -1;
    const auto quote = std::string (1, s[begin - 1]);
    const auto tag = "<a n=" + quote + std::string (s + begin, length) + quote + "/>";
    const auto xml = XmlCheck::parse (tag.data(), tag.size(), XmlCheck::settingsLimits);
    if (xml == nullptr)
        return -1;
    const auto name = xml->getStringAttribute ("n");
    const auto* utf8 = name.toRawUTF8();
    return indexOf (utf8, std::strlen (utf8));
}

// The values of the kept keys in a refused text: each "<VALUE ...>...</VALUE>"
// or "<VALUE .../>" is found, and the last element of each kept key that
// passes the check on its own gives its value. Every search starts past the
// previous one (the position of the next end tag is kept while it lies
// ahead), so the whole text is looked at a bounded number of times; an element
// is checked at most once and parsed only when it gives the value.
Pairs salvageValues (const char* s, size_t n)
{
    struct Span
    {
        size_t start, end;
    };
    std::vector<Span> found[numKeptKeys];

    const size_t none = std::string::npos;
    size_t position = 0, nextEndTag = 0;
    bool endTagAhead = true;
    for (;;)
    {
        const auto start = find (s, n, position, "<VALUE");
        if (start == none)
            break;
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
            break;
        if (s[p] == '<')
        {
            position = p;
            continue;
        }

        const bool selfClosing = s[p - 1] == '/';
        size_t end = p + 1;
        if (!selfClosing)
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

        size_t nameBegin = 0, nameEnd = 0;
        if (findNameAttribute (s, start + 6, selfClosing ? p - 1 : p, nameBegin, nameEnd))
            if (const auto k = keptKeyIndex (s, nameBegin, nameEnd); k >= 0)
                found[(size_t) k].push_back ({start, end});
        position = end;
    }

    Pairs values;
    for (size_t k = 0; k < numKeptKeys; ++k)
        for (auto it = found[k].rbegin(); it != found[k].rend(); ++it)
            if (const auto element = XmlCheck::parse (s + it->start, it->end - it->start, XmlCheck::settingsLimits))
                if (element->hasTagName (valueTag) && element->getStringAttribute ("name") == KRSettingsFile::keptKeys[k])
                {
                    takeValue (*element, values);
                    break;
                }
    return values;
}

// Of the kept keys' values, in the order of the keys' worth, each one that
// still lets the values taken so far be read back once written: the file
// written from a refused one is accepted at the next start.
Pairs keepWhatReadsBack (const Pairs& values)
{
    Pairs kept;
    for (const auto* key : KRSettingsFile::keptKeys)
        for (const auto& value : values)
            if (value.first == key)
            {
                kept.push_back (value);
                if (!readsBack (kept))
                    kept.pop_back();
                break;
            }
    return kept;
}

void addValues (const Pairs& unique, juce::StringPairArray& values)
{
    // addMap looks each key up in a map, where set would search the array.
    std::map<juce::String, juce::String> map;
    for (const auto& pair : unique)
        map.insert (pair);
    values.addMap (map);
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

// Whether the entry itself (not what a link names) is a regular file.
bool isRegularEntry (const juce::File& f)
{
    struct stat info
    {
    };
    return ::lstat (f.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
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
    std::map<juce::String, juce::String> map;
    for (int i = 0; i < values.size(); ++i)
        map.emplace (values.getAllKeys()[i], values.getAllValues()[i]);
    getAllProperties().addMap (map);
    if (!accepted)
    {
        refused = true;
        // Only a regular file is ours to move; anything else stays where it
        // is and every save says why it cannot write there.
        if (isRegularEntry (file))
        {
            moveAside();
            save();
        }
        else if (FileReplacement::describeNonFile (file).isEmpty())
        {
            // A link to a file that was refused: it is neither moved nor
            // written through.
            refusedFileInPlace = true;
        }
    }
}

KRSettingsFile::~KRSettingsFile() { saveIfNeeded(); }

bool KRSettingsFile::readValues (const void* data, size_t size, juce::StringPairArray& values)
{
    const auto* text = static_cast<const char*> (data);
    Pairs read;
    if (readWhole (text, size, read))
    {
        const auto unique = withoutRepeats (read, values.getIgnoresCase());
        if (readsBack (unique))
        {
            addValues (unique, values);
            return true;
        }
        read = unique;
    }
    else if (text != nullptr && size <= (size_t) maxFileSize)
    {
        read = salvageValues (text, size);
    }
    addValues (keepWhatReadsBack (read), values);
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
    // Values set by onSaveDue go into the save that asked for them.
    if (askingSaveDue)
        return;
    if (saveDelay > 0)
    {
        if (!isTimerRunning())
            startTimer (saveDelay);
    }
    else if (saveDelay == 0)
    {
        saveWhenDue();
    }
}

void KRSettingsFile::timerCallback() { saveWhenDue(); }

void KRSettingsFile::saveWhenDue()
{
    stopTimer();
    if (onSaveDue != nullptr)
    {
        const juce::ScopedValueSetter<bool> asking (askingSaveDue, true);
        if (!onSaveDue())
            return;
    }
    saveAndReport();
}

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
    // The writer refuses what is no file by itself; this says it in the
    // settings' words, and before a refused file is moved aside.
    if (const auto what = FileReplacement::describeNonFile (file); what.isNotEmpty())
        return juce::Result::fail ("Could not save the settings: " + file.getFullPathName() + " is " + what +
                                   ", not a settings file, and it is left as it is.");
    if (refusedFileInPlace)
        if (const auto kept = moveAside(); kept.failed())
            return kept;

    // JUCE's own form, as XmlElement::writeTo (File) writes it; the same text
    // the reader checks a file against.
    Pairs values;
    const auto& all = getAllProperties();
    for (int i = 0; i < all.size(); ++i)
        values.emplace_back (all.getAllKeys()[i], all.getAllValues()[i]);
    const auto text = writtenText (values);
    const auto result =
        FileReplacement::write (file, text.toRawUTF8(), text.getNumBytesAsUTF8(), "the settings", (size_t) maxFileSize);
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
    copies.removeIf ([&] (const juce::File& f) { return copyNumber (f, prefix) < 0 || !isRegularEntry (f); });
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

    // Only a regular file is ever moved: a link stays, and so does what it
    // names.
    if (!isRegularEntry (file))
        return holdBack ("it is a link, and only a file of its own is moved");

    // The copies are numbered from 1 before a number is chosen, so that the
    // new one stays small even after copies were deleted or added by hand.
    // A name taken by anything else (not a copy of ours) is passed over.
    auto copies = findRefusedCopies (file);
    numberFromOne (copies, file);
    auto next = copies.isEmpty() ? 1 : copyNumber (copies.getLast(), copyPrefix (file)) + 1;
    while (next <= maxCopyNumber && entryExists (file.getSiblingFile (copyPrefix (file) + juce::String (next))))
        ++next;
    if (next > maxCopyNumber)
        return holdBack ("there are too many refused copies");
    const auto copy = file.getSiblingFile (copyPrefix (file) + juce::String (next));

    if (std::rename (file.getFullPathName().toRawUTF8(), copy.getFullPathName().toRawUTF8()) != 0)
        return holdBack (juce::String (std::strerror (errno)).toLowerCase());
    refusedFileInPlace = false;
    keptAside = true;

    copies.add (copy);
    while (copies.size() > maxRefusedCopies)
    {
        // Regular files of ours only (findRefusedCopies): never a folder.
        std::remove (copies.getReference (0).getFullPathName().toRawUTF8());
        copies.remove (0);
    }
    numberFromOne (copies, file);
    keptCopy = copies.getLast();
    return juce::Result::ok();
}

juce::String KRSettingsFile::describeRefusal() const
{
    if (keptCopy != juce::File())
        return "The settings as they were are kept in " + keptCopy.getFullPathName() + ".";
    if (const auto what = FileReplacement::describeNonFile (file); what.isNotEmpty())
        return file.getFullPathName() + " is " + what +
               ", not a settings file: it is left as it is, and the settings cannot be saved until it is moved away.";
    if (refusedFileInPlace)
        return "The file " + file.getFullPathName() +
               " could not be kept aside and is not written over: the settings cannot be saved until it can be.";
    return {};
}
