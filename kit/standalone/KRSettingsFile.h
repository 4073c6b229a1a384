#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <memory>

// The standalone's settings: a property set kept in a file of JUCE's XML
// settings form ("PROPERTIES" holding one "VALUE" per key, a value that is XML
// as a child element, any other in "val"), so that files JUCE's
// PropertiesFile wrote read the same. JUCE's PropertiesFile reads its file
// unbounded (a FIFO there blocks it for ever) and parses it unchecked; this
// one reads it once, through BoundedFile, and checks every text with XmlCheck
// before JUCE's parser sees it.
//
// A regular file that is refused as a whole (too large, unreadable, text the
// check refuses, or values that would not be read back the same once written
// again) is moved aside as a refused copy and a new file is written at once;
// the values of the keys the standalone holder writes (keptKeys) are still
// taken from the last of their "VALUE" elements that passes the check on its
// own, so one bad value or a truncated tail does not lose the device set-up or
// the board, and as many of them as the new file can hold and still be
// accepted at the next start. Refused copies are regular files named
// "<name>.refused.<n>", numbered 1 (the oldest) up to at most
// maxRefusedCopies (the newest); older ones are deleted. A refused file that
// cannot be moved aside is never written over: every save fails, saying why,
// until it can be.
//
// Nothing but a regular file is ever moved or deleted: a folder, FIFO, device
// or socket at the path, or a link (to one of them, or to a refused file),
// stays where it is, gives no values, and every save fails saying why; an
// entry named like a refused copy that is no regular file is passed over.
//
// Saves go through FileReplacement::write, so a failed save leaves the file
// as it was; the values then still count as unsaved and the next save (after
// the next change, saveIfNeeded or the destructor) tries again. A save that
// would be larger than maxFileSize fails too: the reader would refuse it. A
// file that is a symbolic link is written where the link leads. A save keeps
// the file's permission bits and group (see FileReplacement).
class KRSettingsFile : public juce::PropertySet, private juce::Timer
{
public:
    // The most the reader takes, and so the most a save writes (the board's
    // state in Base64 is the largest value).
    static constexpr juce::int64 maxFileSize = 8 * 1024 * 1024;
    static constexpr int maxRefusedCopies = 4;
    // The keys KRStandalonePluginHolder writes, in the order of their worth:
    // the board, the device set-up and the input mute. Only these are taken
    // from a refused file.
    static constexpr const char* keptKeys[] {"filterState", "audioSetup", "shouldMuteInput"};

    // Reads the file (a missing one gives no values). A change of a value is
    // written millisecondsBeforeSaving after the first change not written yet
    // (later changes do not put it off; 0: at once; negative: only by save,
    // saveIfNeeded or the destructor).
    explicit KRSettingsFile (const juce::File& file, int millisecondsBeforeSaving = 3000);
    // Writes the file when a value changed since the last write.
    ~KRSettingsFile() override;

    const juce::File& getFile() const noexcept { return file; }
    // Whether what was at the path was refused when it was read (a regular
    // file was then moved aside).
    bool wasRefused() const noexcept { return refused; }
    // The refused copy this object made (by reading or keepRefusedCopy), or
    // no file.
    const juce::File& getRefusedCopy() const noexcept { return keptCopy; }
    // For the user, once something was refused: a sentence naming the copy
    // the refused settings are kept in, or saying why they stay where they
    // are. Empty when nothing was refused.
    juce::String describeRefusal() const;

    // Writes every value now, through a temporary file that replaces the old
    // one; the failure says why, in a sentence for the user.
    juce::Result save();
    // Writes when a value changed since the last successful write.
    juce::Result saveIfNeeded();
    bool needsSaving() const;

    // Told why when a save the file makes by itself (after a change) fails,
    // on the thread that made it; callers of save and saveIfNeeded get the
    // result instead.
    std::function<void (const juce::Result&)> onSaveFailure;

    // Asked on the message thread when a save after a change is due, before
    // it writes: it may set values first (they are written with the rest), or
    // return false to put the save off until the next change.
    std::function<bool()> onSaveDue;
    // Counts as a change without a value set: the delayed save follows (the
    // values it needs are set by onSaveDue).
    void markChanged() { propertyChanged(); }

    // For a value that turns out to be refused after reading (the board): moves
    // the file as it is on disk aside as a refused copy and writes the values
    // as they are now, before anything writes over it. Once per file: a file
    // already kept aside is not kept again.
    void keepRefusedCopy();

    // The refused copies beside a settings file, oldest first: every entry
    // named "<name>.refused.<n>", n from 1 to maxCopyNumber without leading
    // zeros, whatever the entry is.
    static juce::Array<juce::File> findRefusedCopies (const juce::File& settingsFile);
    static constexpr juce::int64 maxCopyNumber = 999999999999;

    // Reads settings text into values: true when the whole text is accepted
    // (XML within the settings limits, root "PROPERTIES", and values that
    // written again as save() writes them read back the same); otherwise
    // values gets what a refused file keeps (above). A key met again takes
    // the later value, as values.set would. Linear in the size.
    static bool readValues (const void* data, size_t size, juce::StringPairArray& values);

    // The XML a value holds (the audio device set-up), checked; null when the
    // value is missing or refused.
    static std::unique_ptr<juce::XmlElement> readXmlValue (const juce::PropertySet& settings, juce::StringRef key);

protected:
    void propertyChanged() override;

private:
    void timerCallback() override;
    // Renames whatever is at the file's path (a directory or a link
    // included) to the next refused copy's name, drops the oldest copies and
    // numbers the rest from 1. A failure leaves the file where it is and
    // holds every save back until a later call succeeds.
    juce::Result moveAside();
    juce::Result saveAndReport();
    // The save after a change: onSaveDue first.
    void saveWhenDue();

    juce::File file, keptCopy;
    int saveDelay;
    bool needsWriting = false;
    bool refused = false;
    bool keptAside = false;
    // A refused file is still at the path: nothing may be written over it.
    bool refusedFileInPlace = false;
    bool askingSaveDue = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KRSettingsFile)
};
