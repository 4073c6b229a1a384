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
    // that fits, otherwise as many characters as fit, at least one.
    int fittingStart (const juce::String& word) const
    {
        int chars = 1;
        while (chars < word.length() && fits (word.substring (0, chars + 1)))
            ++chars;
        const auto slash = word.substring (0, chars).lastIndexOfChar ('/');
        return breakAfterSlashes && slash > 0 ? slash + 1 : chars;
    }
};

// A paragraph's lines, filled greedily, then its last line given a second
// word where it stands alone.
juce::StringArray paragraphLines (const juce::String& paragraph, const Measure& measure)
{
    juce::StringArray words;
    words.addTokens (paragraph, " ", "");
    words.removeEmptyStrings();

    juce::StringArray result;
    juce::String line;
    for (auto word : words)
    {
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
        }
        line = word;
    }
    result.add (line);

    if (result.size() >= 2)
    {
        auto& last = result.getReference (result.size() - 1);
        auto& before = result.getReference (result.size() - 2);
        const auto space = before.lastIndexOfChar (' ');
        if (!last.containsChar (' ') && space > 0 && measure.fits (before.substring (space + 1) + " " + last))
        {
            last = before.substring (space + 1) + " " + last;
            before = before.substring (0, space);
        }
    }
    return result;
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
    // The text's first line stays, and as many more as the end leaves room
    // for; an end longer than the lines left keeps its start and shows "..."
    // where it is cut.
    auto end = endOf (text.replaceCharacters ("\r\n", "  "), measure);
    const int kept = juce::jmax (maxLines > 1 ? 1 : 0, maxLines - end.size());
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
