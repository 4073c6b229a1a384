#include <gtest/gtest.h>

#include "kit/PXFont.h"
#include "kit/TextWrap.h"

namespace
{
const juce::Font& font()
{
    static const juce::Font f = pxFont (16.0f);
    return f;
}

float widthOf (const juce::String& text) { return font().getStringWidthFloat (text); }

juce::String withoutSpaces (const juce::String& text) { return text.removeCharacters (" \n"); }
} // namespace

// Over texts of every shape (words, paths, a name with no place to break,
// several paragraphs) and widths from a few characters to a whole line:
// every line fits, nothing is lost or reordered, and no paragraph ends on a
// lone word that the line before could have joined.
TEST (TextWrap, LinesFitKeepEveryCharacterAndEndNoParagraphOnALoneWord)
{
    const char* texts[] = {
        "Could not save mypatch.pxpat: /home/someone/.local/share/Plexion/Presets/User/mypatch.pxpat is read-only, "
        "and it is left as it is.",
        "Could not save mypatch.pxpat: /tmp/p/mypatch.pxpat is a FIFO, not a file, and it is left as it is.",
        "Could not save the settings: the file would be larger than the system allows.",
        "Only the first 50000 entries are read, so not every preset is listed in "
        "/home/someone/.local/share/Plexion/Presets/User/a pack with a long name",
        "Anameofsixtycharacterswithnoslashandnospacetobreakitanywhere.pxpat is gone",
        "Quit anyway?\n\nThe board and the audio settings of this session are then lost.",
        "one",
    };
    const float widths[] = {60.0f, 120.0f, 200.0f, 260.0f, 400.0f};
    for (const auto* raw : texts)
        for (const auto width : widths)
        {
            const juce::String text (raw);
            SCOPED_TRACE (text + " at " + juce::String (width));
            const auto lines = TextWrap::lines (text, font(), width);
            ASSERT_FALSE (lines.isEmpty());
            for (const auto& line : lines)
                EXPECT_TRUE (widthOf (line) <= width || line.length() == 1) << line;
            EXPECT_EQ (withoutSpaces (lines.joinIntoString ("")), withoutSpaces (text));

            // A paragraph's last line is one word only when the line before
            // it has no word to give or the two would not fit together.
            for (int i = 1; i < lines.size(); ++i)
            {
                const bool endsParagraph = i + 1 == lines.size() || lines[i + 1].isEmpty();
                const auto& before = lines[i - 1];
                if (!endsParagraph || lines[i].containsChar (' ') || lines[i].isEmpty() || !before.containsChar (' '))
                    continue;
                EXPECT_GT (widthOf (before.fromLastOccurrenceOf (" ", false, false) + " " + lines[i]), width)
                    << "\"" << lines[i] << "\" stands alone below \"" << before << "\"";
            }
        }
}

// The cases worked out by hand from the widths of their words.
TEST (TextWrap, BreaksWhereAReaderExpects)
{
    // Three words of which two fit a line: the third would stand alone, so
    // the second joins it.
    EXPECT_EQ (TextWrap::lines ("aaa bbb ccc", font(), widthOf ("aaa bbb")), (juce::StringArray {"aaa", "bbb ccc"}));
    // A line that holds everything is one line; a paragraph break stays one,
    // an empty paragraph an empty line.
    EXPECT_EQ (TextWrap::lines ("aaa bbb ccc", font(), 1000.0f), (juce::StringArray {"aaa bbb ccc"}));
    EXPECT_EQ (TextWrap::lines ("aaa\n\nbbb", font(), 1000.0f), (juce::StringArray {"aaa", "", "bbb"}));
    // A path wider than the line breaks after its slashes.
    EXPECT_EQ (TextWrap::lines ("/home/someone/presets/drums", font(), widthOf ("/home/someone/")),
               (juce::StringArray {"/home/someone/", "presets/drums"}));
    // A word with no slash breaks where the line is full.
    const auto word = juce::String::repeatedString ("m", 40);
    const auto broken = TextWrap::lines (word, font(), widthOf ("mmmmmmmmmm"));
    EXPECT_EQ (broken, (juce::StringArray {"mmmmmmmmmm", "mmmmmmmmmm", "mmmmmmmmmm", "mmmmmmmmmm"}));

    // A hyphenated word wider than the line breaks after a hyphen near the
    // line's end, not after one that would leave most of the line empty; a
    // last piece alone takes the piece before it along when the two fit.
    struct Case
    {
        const char* word;
        const char* line; // what just fits a line
        juce::StringArray expected;
    };
    const Case cases[] = {
        {"aaaa-bbbb-cccc-dd-ee", "aaaa-bbbb-cc", {"aaaa-bbbb-", "cccc-dd-ee"}},
        {"aa-bbbbbbbbbbbbbbbbbbbb", "aa-bbbbbbbbbb", {"aa-bbbbbbbbbb", "bbbbbbbbbb"}},
        {"aaaa-bbbb-cccc", "aaaa-bbbb-cc", {"aaaa-", "bbbb-cccc"}},
    };
    for (const auto& c : cases)
    {
        const auto lines = TextWrap::lines (c.word, font(), widthOf (c.line));
        EXPECT_EQ (lines, c.expected) << lines.joinIntoString ("|");
    }
}

// A text longer than the lines allowed keeps its start and its end: the
// folder a note names stays readable whatever the path before it.
TEST (TextWrap, ATextPastItsLinesKeepsItsStartAndItsEnd)
{
    const juce::String start = "Only the first 50000 entries are read, so not every preset is listed in ";
    struct Case
    {
        const char* folder;
        const char* end;
    };
    const Case cases[] = {
        {"/home/someone/.local/share/Plexion/Presets/User/a/b/c/d/e/f/g/h/i/j/k/l/m/n/o/p/q/r/s/t/drum kits", "/drum kits"},
        {"/home/someone/.local/share/Plexion/Presets/User/samples/ten thousand snares", "/ten thousand snares"},
        {"/mnt/a-very-long-disk-name-that-goes-on-and-on-and-on-and-on-and-on-and-on/x/y/z/bass", "/bass"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.folder);
        const auto width = 260.0f;
        const auto all = TextWrap::lines (start + c.folder, font(), width);
        ASSERT_GT (all.size(), 3);
        const auto lines = TextWrap::lines (start + c.folder, font(), width, 3);
        ASSERT_EQ (lines.size(), 3);
        EXPECT_EQ (lines[0], all[0]);
        EXPECT_EQ (lines[1], all[1]);
        EXPECT_TRUE (lines[2].startsWith ("...")) << lines[2];
        EXPECT_TRUE (lines[2].endsWith (c.end)) << lines[2];
        EXPECT_LE (widthOf (lines[2]), width) << lines[2];
        EXPECT_TRUE (juce::String (c.folder).endsWith (lines[2].substring (3))) << lines[2];
    }
    // Within its lines a text is left as it is.
    EXPECT_EQ (TextWrap::lines ("aaa bbb ccc", font(), widthOf ("aaa bbb"), 2), (juce::StringArray {"aaa", "bbb ccc"}));
}

// A folder whose own name is wider than a line keeps the start of its name:
// the name is broken over the last lines, never cut at its start; a name
// longer than the lines allow keeps its start and shows "..." where it is cut.
TEST (TextWrap, AFolderNameWiderThanALineKeepsItsStart)
{
    const juce::String start = "Only the first 50000 entries are read, so not every preset is listed in ";
    const juce::String parent = "/home/someone/.local/share/Korvane/Plexion/Presets/User/";
    struct Case
    {
        const char* what;
        juce::String name;
        bool whole; // false: longer than the lines allow
    };
    const Case cases[] = {
        {"a name with no space", "a-pack-of-ten-thousand-snares-kicks-and-claps-from-the-old-sampler", true},
        {"a name with spaces", "ten thousand snares kicks and claps from the old sampler", true},
        {"the longest name a folder can have", juce::String::repeatedString ("snares-", 36), false},
        {"a name of 200 characters", "Recordings" + juce::String::repeatedString ("-of-the-late-summer", 10), false},
        {"a name of hyphenated words", "recordings-from-the-late-summer-nights-at-the-lake-house", true},
        {"a name that ends on a short word", "field-recordings-of-the-late-summer-User", true},
    };
    const auto width = 260.0f;
    const int maxLines = 4;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_GT (widthOf ("/" + c.name), width);
        const auto all = TextWrap::lines (start + parent + c.name, font(), width);
        const auto lines = TextWrap::lines (start + parent + c.name, font(), width, maxLines);
        ASSERT_GT (all.size(), maxLines);
        ASSERT_EQ (lines.size(), maxLines) << lines.joinIntoString ("|");
        for (const auto& line : lines)
            EXPECT_LE (widthOf (line), width) << line;
        // The text's first line, then "..." and the name from its first
        // letter on.
        EXPECT_EQ (lines[0], all[0]);
        int cut = 1;
        while (cut < lines.size() && !lines[cut].startsWith ("..."))
            ++cut;
        ASSERT_LT (cut, lines.size()) << lines.joinIntoString ("|");
        EXPECT_TRUE (lines[cut].startsWith (".../" + c.name.substring (0, 3))) << lines.joinIntoString ("|");
        for (int i = 1; i < cut; ++i)
            EXPECT_EQ (lines[i], all[i]);
        // The words before the path are all there: it is the path that is cut.
        EXPECT_TRUE (lines.joinIntoString (" ", 0, cut).startsWith (start.trim())) << lines.joinIntoString ("|");
        // The name breaks at its spaces or after a hyphen, never inside a
        // word, and its last line is no lone piece of a word that the line
        // before could have joined.
        int at = 0; // where in the name a line ends
        bool atSpace = false;
        for (int i = cut; i + 1 < lines.size(); ++i)
        {
            at += lines[i].length() - (i == cut ? 4 : 0);
            atSpace = c.name[at] == ' ';
            EXPECT_TRUE (atSpace || c.name[at - 1] == '-') << lines.joinIntoString ("|");
            at += atSpace ? 1 : 0;
        }
        const auto& last = lines[lines.size() - 1];
        const auto& before = lines[lines.size() - 2];
        if (c.whole && !atSpace && !last.containsChar ('-'))
            EXPECT_GT (widthOf (before.substring (before.dropLastCharacters (1).lastIndexOfChar ('-') + 1) + last), width)
                << "\"" << last << "\" stands alone below \"" << before << "\"";
        auto shown = withoutSpaces (lines.joinIntoString ("", cut).substring (4));
        if (c.whole)
        {
            EXPECT_EQ (shown, withoutSpaces (c.name)) << lines.joinIntoString ("|");
        }
        else
        {
            EXPECT_TRUE (shown.endsWith ("...")) << lines.joinIntoString ("|");
            shown = shown.dropLastCharacters (3);
            EXPECT_GT (shown.length(), 40);
            EXPECT_TRUE (c.name.startsWith (shown)) << lines.joinIntoString ("|");
        }
    }
}
