#include "kit/TextWrap.h"

namespace TextWrap
{
namespace
{
const juce::String ellipsis ("...");

struct Measure
{
    const juce::Font& font;
    float width;
    // Whether a word wider than a line breaks after a '/' where it can.
    bool breakAfterSlashes = true;

    bool fits (const juce::String& text) const { return font.getStringWidthFloat (text) <= width; }

    // The longest start of word that fits a line: up to and with its last '/'
    // that fits, or else with a '-' that leaves at most a third of the line
    // empty, otherwise as many characters as fit, at least one.
    int fittingStart (const juce::String& word) const
    {
        int chars = 1;
        while (chars < word.length() && fits (word.substring (0, chars + 1)))
            ++chars;
        const auto start = word.substring (0, chars);
        const auto slash = start.lastIndexOfChar ('/');
        if (breakAfterSlashes && slash > 0)
            return slash + 1;
        const auto hyphen = start.lastIndexOfChar ('-');
        return hyphen > 0 && 3 * (hyphen + 1) >= 2 * chars ? hyphen + 1 : chars;
    }
};

// A paragraph's lines, filled greedily, then its last line given a second
// word (or a second piece of a word split over lines) where it stands alone.
juce::StringArray paragraphLines (const juce::String& paragraph, const Measure& measure)
{
    juce::StringArray words;
    words.addTokens (paragraph, " ", "");
    words.removeEmptyStrings();

    juce::StringArray result;
    juce::String line;
    bool split = false; // whether the last word took lines of its own
    for (auto word : words)
    {
        split = false;
        if (!line.isEmpty() && measure.fits (line + " " + word))
        {
            line << " " << word;
            continue;
        }
        if (!line.isEmpty())
            result.add (line);
        // A word wider than a line takes lines of its own.
        while (!measure.fits (word) && word.length() > 1)
        {
            const auto start = measure.fittingStart (word);
            result.add (word.substring (0, start));
            word = word.substring (start);
            split = true;
        }
        line = word;
    }
    result.add (line);

    if (result.size() >= 2)
    {
        // The line before gives up its last word, or its last piece (up to a
        // '-' or a '/') of the split word.
        auto& last = result.getReference (result.size() - 1);
        auto& before = result.getReference (result.size() - 2);
        const juce::String marks = split ? "-/" : " ";
        const auto from = before.dropLastCharacters (1).lastIndexOfAnyOf (marks) + 1;
        const auto joined = before.substring (from) + (split ? "" : " ") + last;
        if (from > 0 && !last.dropLastCharacters (1).containsAnyOf (marks) && measure.fits (joined))
        {
            last = joined;
            before = before.substring (0, from).trimEnd();
        }
    }
    return result;
}

// How many of lines show the words of text before its first path (the word
// with its first '/'), all of text when it has none.
int linesOfWords (const juce::StringArray& lines, const juce::String& text)
{
    const auto path = text.indexOfChar ('/');
    const auto words = path < 0 ? text : text.substring (0, juce::jmax (0, text.substring (0, path).lastIndexOfAnyOf (" \n")));
    const auto chars = words.removeCharacters (" \r\n").length();
    int count = 0;
    for (int shown = 0; shown < chars && count < lines.size(); ++count)
        shown += lines[count].removeCharacters (" ").length();
    return count;
}

// The lines that end a text cut short: "..." and the longest end of text
// that fits a line, from its first '/' (or else its first space) when it has
// one. A last name (what follows the text's last '/', a folder's own name)
// too wide for a line after "..." takes lines of its own instead, broken
// where a line is full: its start stays.
juce::StringArray endOf (const juce::String& text, const Measure& measure)
{
    if (const auto slash = text.lastIndexOfChar ('/'); slash >= 0 && !measure.fits (ellipsis + text.substring (slash)))
        return paragraphLines (ellipsis + text.substring (slash), {measure.font, measure.width, false});

    int start = text.length();
    while (start > 0 && measure.fits (ellipsis + text.substring (start - 1)))
        --start;
    auto end = text.substring (start);
    const auto slash = end.indexOfChar (1, '/');
    if (slash > 0)
        end = end.substring (slash);
    else if (const auto space = end.indexOfChar (1, ' '); space > 0)
        end = end.substring (space);
    return {ellipsis + end};
}
} // namespace

juce::StringArray lines (const juce::String& text, const juce::Font& font, float width, int maxLines)
{
    const Measure measure {font, width};
    juce::StringArray paragraphs;
    paragraphs.addTokens (text.removeCharacters ("\r"), "\n", "");

    juce::StringArray result;
    for (const auto& paragraph : paragraphs)
        result.addArray (paragraphLines (paragraph, measure));

    if (maxLines <= 0 || result.size() <= maxLines)
        return result;
    // The text's first line stays, and its words before the path, and as many
    // more as the end leaves room for, all but the last line at most; an end
    // longer than the lines left keeps its start and shows "..." where it is
    // cut.
    auto end = endOf (text.replaceCharacters ("\r\n", "  "), measure);
    const int kept =
        juce::jmin (juce::jmax (maxLines - 1, 0), juce::jmax (1, linesOfWords (result, text), maxLines - end.size()));
    if (end.size() > maxLines - kept)
    {
        end.removeRange (maxLines - kept, end.size());
        auto& last = end.getReference (end.size() - 1);
        while (last.isNotEmpty() && !measure.fits (last + ellipsis))
            last = last.dropLastCharacters (1);
        last += ellipsis;
    }
    result.removeRange (kept, result.size());
    result.addArray (end);
    return result;
}
} // namespace TextWrap
