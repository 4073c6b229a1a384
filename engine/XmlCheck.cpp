/*
 * Checks XML text in one forward pass before JUCE parses it, and parses only text that passes.
 * Checker first validates the whole text with isValidText, then reads an optional declaration, one
 * root element and the comments around it, all with a single position i. A stack of open-element
 * name spans lets end tags be matched by comparing bytes in place. Counters for elements and
 * reference work are checked against Limits as they grow. The first failure's reason is kept in
 * error, every step returns false so callers unwind, and parse turns a non-empty reason into null.
 */
#include "engine/XmlCheck.h"

#include <cstring>
#include <limits>
#include <vector>

namespace XmlCheck
{
namespace
{
bool isXmlChar (juce::uint32 c) noexcept
{
    // The XML Char ranges: surrogates, 0xfffe, 0xffff and C0 controls other than tab, LF and CR
    // are excluded, so reference() refuses "&#0;" or "&#xd800;".
    return c == 0x9 || c == 0xa || c == 0xd || (c >= 0x20 && c <= 0xd7ff) || (c >= 0xe000 && c <= 0xfffd) ||
           (c >= 0x10000 && c <= 0x10ffff);
}

bool isSpace (unsigned char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
// Only ASCII letters, '_' and ':' may start a name, so a non-ASCII byte where a name begins makes
// name() fail.
bool isNameStart (unsigned char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':'; }
bool isNameChar (unsigned char c) noexcept { return isNameStart (c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

int hexValue (unsigned char c) noexcept
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// One pass over the document. Every loop advances the position, and nothing
// is scanned twice.
class Checker
{
public:
    Checker (const char* text, size_t length, const Limits& l)
        : s (reinterpret_cast<const unsigned char*> (text)), n (length), limits (l)
    {
        // jmax keeps a negative limit from becoming a huge size_t. startTag refuses depth beyond
        // maxDepth, so pushes stay within this reservation.
        open.reserve ((size_t) juce::jmax (0, limits.maxDepth));
    }

    juce::String run()
    {
        if (s == nullptr || n == 0)
            return "empty text";
        // Keeps the length well inside int, which parse casts it to.
        if (n > (size_t) std::numeric_limits<int>::max() / 2)
            return "too long";
        if (!isValidText (reinterpret_cast<const char*> (s), n))
            return "invalid UTF-8 or a control character";
        document();
        return error;
    }

private:
    bool fail (const char* why)
    {
        // Only the first reason is kept, so calls that fail later while unwinding cannot replace
        // it.
        if (error.isEmpty())
            error = why;
        return false;
    }

    bool at (const char* literal) const noexcept
    {
        const auto length = std::strlen (literal);
        // Comparing the length with n - i first keeps memcmp inside the text. Every advance of i
        // is guarded, so i never passes n and n - i cannot wrap.
        return length <= n - i && std::memcmp (s + i, literal, length) == 0;
    }

    bool skipSpace()
    {
        const auto start = i;
        while (i < n && isSpace (s[i]))
            ++i;
        // Reports whether anything was skipped; startTag needs white space before each attribute.
        return i > start;
    }

    bool name (size_t& start, size_t& length)
    {
        start = i;
        if (i >= n || !isNameStart (s[i]))
            return fail ("a name is missing or not plain ASCII");
        while (i < n && isNameChar (s[i]))
            ++i;
        length = i - start;
        return true;
    }

    bool declaration()
    {
        // "<?xml" and white space, printable ASCII, "?>".
        i += 5;
        const auto start = i;
        while (i < n && !at ("?>"))
        {
            // Refuses nested markup and any byte above 0x7e. isValidText has already ruled out the
            // other controls.
            if (s[i] == '<' || s[i] == '?' || s[i] > 0x7e)
                return fail ("malformed XML declaration");
            ++i;
        }
        if (i >= n)
            return fail ("unterminated XML declaration");
        const auto content = juce::String (reinterpret_cast<const char*> (s + start), i - start);
        i += 2;
        // Only a declaration that mentions an encoding must mention UTF-8 anywhere in its text.
        // 'version="1.0"' passes; 'encoding="latin1"' fails.
        if (content.containsIgnoreCase ("encoding") && !content.containsIgnoreCase ("utf-8"))
            return fail ("the text is not declared as UTF-8");
        return true;
    }

    // At '&': one of the five predefined entities or a character reference to
    // a code point XML allows.
    bool reference()
    {
        ++i;
        for (const auto* entity : {"amp;", "lt;", "gt;", "quot;", "apos;"})
            if (at (entity))
            {
                i += std::strlen (entity);
                return true;
            }
        if (i >= n || s[i] != '#')
            return fail ("a reference to an unknown entity");
        ++i;
        const bool hex = i < n && s[i] == 'x';
        if (hex)
            ++i;
        // Six hex or seven decimal digits keep code within 32 bits: 0xFFFFFF and 9999999 both fit.
        // isXmlChar then refuses anything above 0x10FFFF. Leading zeros count as digits.
        const int maxDigits = hex ? 6 : 7;
        juce::uint32 code = 0;
        int digits = 0;
        for (; i < n && s[i] != ';'; ++i)
        {
            const int digit = hex ? hexValue (s[i]) : (s[i] >= '0' && s[i] <= '9' ? s[i] - '0' : -1);
            if (digit < 0 || ++digits > maxDigits)
                return fail ("a malformed character reference");
            code = code * (hex ? 16u : 10u) + (juce::uint32) digit;
        }
        // Reached without ';', with no digits (as in "&#x;") or with a code point XML forbids.
        if (i >= n || digits == 0 || !isXmlChar (code))
            return fail ("a character reference to no valid character");
        ++i;
        return true;
    }

    bool countElement()
    {
        // Counts before comparing, so a limit of N admits exactly N elements and text runs.
        if (++elements > limits.maxElements)
            return fail ("too many elements");
        return true;
    }

    // At '<' of a start tag.
    bool startTag()
    {
        ++i;
        // Depth is checked before the element is counted or named. With maxDepth 8, a ninth nested
        // start tag fails even when it is self-closing.
        if ((int) open.size() + 1 > limits.maxDepth)
            return fail ("elements nest too deep");
        size_t nameStart = 0, nameLength = 0;
        if (!countElement() || !name (nameStart, nameLength))
            return false;

        int attributes = 0;
        for (;;)
        {
            const bool spaced = skipSpace();
            if (at ("/>"))
            {
                i += 2;
                return true;
            }
            if (i < n && s[i] == '>')
            {
                ++i;
                // Only elements with content go on the stack; one closed by "/>" is done at once.
                open.push_back ({nameStart, nameLength});
                return true;
            }
            if (i >= n)
                return fail ("unterminated start tag");
            // An attribute directly after the name or after the previous closing quote has no
            // white space before it, and is refused here.
            if (!spaced)
                return fail ("malformed start tag");
            if (++attributes > limits.maxAttributesPerElement)
                return fail ("too many attributes");

            size_t attributeStart = 0, attributeLength = 0;
            if (!name (attributeStart, attributeLength))
                return false;
            skipSpace();
            if (i >= n || s[i] != '=')
                return fail ("an attribute without a value");
            ++i;
            skipSpace();
            if (i >= n || (s[i] != '"' && s[i] != '\''))
                return fail ("an attribute value without quotes");
            const auto quote = s[i++];
            const auto valueStart = i;
            while (i < n && s[i] != quote)
            {
                if (s[i] == '<')
                    return fail ("'<' inside an attribute value");
                if (s[i] == '&')
                {
                    // Each reference adds the bytes of the value before it. A reference after 100
                    // bytes adds 100; one at the value's start adds nothing.
                    referenceWork += i - valueStart;
                    if (referenceWork > limits.maxReferenceWork)
                        return fail ("too many references in long attribute values");
                    if (!reference())
                        return false;
                }
                else
                {
                    ++i;
                }
                // Checked after every byte or reference, so a value is refused as soon as its
                // written length passes the limit.
                if (i - valueStart > limits.maxAttributeLength)
                    return fail ("an attribute value is too long");
            }
            if (i >= n)
                return fail ("unterminated attribute value");
            ++i;
        }
    }

    // At "</".
    bool endTag()
    {
        if (open.empty())
            return fail ("an end tag without a start tag");
        i += 2;
        size_t nameStart = 0, nameLength = 0;
        if (!name (nameStart, nameLength))
            return false;
        const auto expected = open.back();
        // The open element's name is compared in place through its stored span; no name is copied.
        if (nameLength != expected.length || std::memcmp (s + nameStart, s + expected.start, nameLength) != 0)
            return fail ("an end tag that does not match");
        skipSpace();
        if (i >= n || s[i] != '>')
            return fail ("malformed end tag");
        ++i;
        open.pop_back();
        return true;
    }

    // Moves i just past the first terminator at or after it; JUCE's
    // parser ends comments and CDATA sections at the first one too.
    bool skipPast (const char* terminator, const char* unterminated)
    {
        const auto length = std::strlen (terminator);
        // The scan stops at the first terminator, so "-->" inside a comment cannot be escaped or
        // nested.
        while (i < n && !at (terminator))
            ++i;
        if (i >= n)
            return fail (unterminated);
        i += length;
        return true;
    }

    // At "<!--": the comment's text is not looked at.
    bool comment()
    {
        i += 4;
        return skipPast ("-->", "unterminated comment");
    }

    // At "<![CDATA[" inside an element: JUCE keeps the section as one text
    // element.
    bool cdata()
    {
        i += 9;
        // The section counts as one element toward maxElements.
        return countElement() && skipPast ("]]>", "unterminated CDATA section");
    }

    // Comments and white space before or after the root element.
    bool skipMisc()
    {
        for (;;)
        {
            skipSpace();
            if (!at ("<!--"))
                return true;
            if (!comment())
                return false;
        }
    }

    bool markup()
    {
        if (at ("</"))
            return endTag();
        // Outside any element a CDATA section falls through to the "<!" refusal.
        if (at ("<![CDATA[") && !open.empty())
            return cdata();
        if (at ("<!"))
            return fail ("declarations are not allowed");
        if (at ("<?"))
            return fail ("processing instructions are not allowed");
        return startTag();
    }

    bool document()
    {
        // A declaration is taken only at the very start and only when white space follows "<?xml".
        // Any other "<?xml" reaches markup and is refused as a processing instruction.
        if (at ("<?xml") && n - i > 5 && isSpace (s[i + 5]) && !declaration())
            return false;
        if (!skipMisc())
            return false;
        if (i >= n || s[i] != '<')
            return fail ("no root element");
        if (!markup())
            return false;
        if (!error.isEmpty())
            return false;

        bool inText = false;
        // Runs until the root's end tag empties the stack. A root closed by "/>" leaves the stack
        // empty, so this loop is skipped.
        while (!open.empty())
        {
            if (i >= n)
                return fail ("an element is not closed");
            const auto c = s[i];
            if (c == '<' && at ("<!--"))
            {
                // JUCE joins the text on both sides of a comment into one
                // text element.
                if (!comment())
                    return false;
            }
            else if (c == '<')
            {
                inText = false;
                if (!markup())
                    return false;
            }
            else
            {
                // inText is reset only before markup. A comment inside a run therefore keeps it
                // one element: "a<!--x-->b" counts once, while blank runs count nothing.
                if (!isSpace (c) && !inText)
                {
                    inText = true;
                    if (!countElement())
                        return false;
                }
                if (c == '&')
                {
                    if (!reference())
                        return false;
                }
                else
                {
                    ++i;
                }
            }
        }

        if (!skipMisc())
            return false;
        // Anything left but white space and comments, a second root included, is refused.
        if (i != n)
            return fail ("text after the root element");
        return true;
    }

    struct OpenElement
    {
        size_t start, length;
    };

    const unsigned char* s;
    size_t n;
    size_t i = 0;
    const Limits& limits;
    std::vector<OpenElement> open;
    int elements = 0;
    juce::uint64 referenceWork = 0;
    juce::String error;
};
} // namespace

// Decodes each multibyte sequence by hand. Lead bytes 0xc2..0xdf, 0xe0..0xef and 0xf0..0xf4 take
// one to three continuation bytes; 0x80..0xc1 and 0xf5 and above are refused outright.
bool isValidText (const char* text, size_t length) noexcept
{
    const auto* s = reinterpret_cast<const unsigned char*> (text);
    size_t i = 0;
    while (i < length)
    {
        const auto c = s[i];
        if (c < 0x80)
        {
            // NUL and the C0 controls other than tab, LF and CR are refused; 0x7f passes here.
            if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
                return false;
            ++i;
            continue;
        }

        int extra = 0;
        juce::uint32 code = 0, least = 0;
        if (c >= 0xc2 && c <= 0xdf)
        {
            extra = 1;
            code = c & 0x1fu;
            least = 0x80;
        }
        else if (c >= 0xe0 && c <= 0xef)
        {
            extra = 2;
            code = c & 0x0fu;
            least = 0x800;
        }
        else if (c >= 0xf0 && c <= 0xf4)
        {
            extra = 3;
            code = c & 0x07u;
            least = 0x10000;
        }
        else
        {
            return false;
        }

        // Checks room for the continuation bytes without overflow; i < length keeps the
        // subtraction from wrapping.
        if ((size_t) extra > length - i - 1)
            return false;
        for (int k = 1; k <= extra; ++k)
        {
            const auto next = s[i + (size_t) k];
            if ((next & 0xc0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3fu);
        }
        // least refuses overlong forms: E0 80 80 decodes to 0, below 0x800. F4 90 80 80 decodes to
        // 0x110000, above the limit, and ED A0 80 to the surrogate 0xD800.
        if (code < least || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return false;
        i += (size_t) extra + 1;
    }
    return true;
}

juce::String check (const char* text, size_t length, const Limits& limits) { return Checker (text, length, limits).run(); }

std::unique_ptr<juce::XmlElement> parse (const char* text, size_t length, const Limits& limits)
{
    // Refused text never reaches juce::parseXML. A checked length is at most INT_MAX / 2, so the
    // int cast holds it.
    if (check (text, length, limits).isNotEmpty())
        return nullptr;
    return juce::parseXML (juce::String::fromUTF8 (text, (int) length));
}

std::unique_ptr<juce::XmlElement> parse (const juce::String& text, const Limits& limits)
{
    const auto* utf8 = text.toRawUTF8();
    // strlen stops at the first zero byte, so only the text before an embedded NUL is checked and
    // parsed.
    return parse (utf8, std::strlen (utf8), limits);
}
} // namespace XmlCheck
