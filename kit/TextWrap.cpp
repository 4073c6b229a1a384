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

    bool fits (const juce::String& text) const { return font.getStringWidthFloat (text) <= width; }

    // The longest start of word that fits a line: up to and with its last '/'
    // that fits, otherwise as many characters as fit, at least one.
    int fittingStart (const juce::String& word) const
    {
        int chars = 1;
        while (chars < word.length() && fits (word.substring (0, chars + 1)))
            ++chars;
        const auto slash = word.substring (0, chars).lastIndexOfChar ('/');
        return slash > 0 ? slash + 1 : chars;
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

// "..." and the longest end of text that fits, from its first '/' (or else
// its first space) when it has one.
juce::String endOf (const juce::String& text, const Measure& measure)
{
    int start = text.length();
    while (start > 0 && measure.fits (ellipsis + text.substring (start - 1)))
        --start;
    auto end = text.substring (start);
    const auto slash = end.indexOfChar (1, '/');
    if (slash > 0)
        end = end.substring (slash);
    else if (const auto space = end.indexOfChar (1, ' '); space > 0)
        end = end.substring (space);
    return ellipsis + end;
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
    result.removeRange (maxLines - 1, result.size());
    result.add (endOf (text.replaceCharacters ("\r\n", "  "), measure));
    return result;
}
} // namespace TextWrap
