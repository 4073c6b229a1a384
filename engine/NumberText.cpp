/*
 * Reads decimal numbers from text without a locale. readAt scans the sign, mantissa and exponent
 * by hand, builds an unsigned string with a clamped exponent, and lets from_chars convert it. The
 * public readers differ only in what they allow around the number and in how they treat a failure
 * or a value that is not finite.
 */
#include "engine/NumberText.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace NumberText
{
namespace
{
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

bool isDigit (juce::juce_wchar c) noexcept { return c >= '0' && c <= '9'; }

// Reads a number from p; sets end past it. The mantissa's digits are kept as
// written (from_chars rounds them correctly); the exponent saturates far
// beyond the double range, so it never overflows.
double readAt (juce::String::CharPointerType p, juce::String::CharPointerType& end)
{
    std::string number;
    bool negative = false;
    // The sign is kept out of the string because from_chars accepts no '+'; it is applied to the
    // result last.
    if (*p == '+' || *p == '-')
        negative = p.getAndAdvance() == '-';

    int mantissaDigits = 0;
    while (isDigit (*p))
    {
        number += (char) p.getAndAdvance();
        ++mantissaDigits;
    }
    if (*p == '.')
    {
        auto afterPoint = p;
        ++afterPoint;
        // A point is taken when a digit follows it or digits came before it: ".5" and "5." both
        // read, but a lone "." does not, and end then stays before it.
        if (isDigit (*afterPoint) || mantissaDigits > 0)
        {
            number += '.';
            p = afterPoint;
            while (isDigit (*p))
            {
                number += (char) p.getAndAdvance();
                ++mantissaDigits;
            }
        }
    }
    if (mantissaDigits == 0)
    {
        // With no digits, end is left after any sign, so "-x" ends just past the '-'.
        end = p;
        return notANumber;
    }

    long exponent = 0;
    if (*p == 'e' || *p == 'E')
    {
        auto q = p;
        ++q;
        bool negativeExponent = false;
        if (*q == '+' || *q == '-')
            negativeExponent = q.getAndAdvance() == '-';
        // An 'e' with no digits after it, as in "2e" or "2e+", is left unread, and the number is
        // 2.
        if (isDigit (*q))
        {
            while (isDigit (*q))
            {
                // Clamping at every step keeps exponent * 10 well within the range of a long.
                exponent = std::min (exponent * 10 + (long) (q.getAndAdvance() - '0'), 100000L);
            }
            if (negativeExponent)
                exponent = -exponent;
            p = q;
        }
    }
    end = p;

    if (exponent != 0)
        number += "e" + std::to_string (exponent);

    double value = 0.0;
    const auto result = std::from_chars (number.data(), number.data() + number.size(), value);
    if (result.ec == std::errc::result_out_of_range)
    {
        // Too large or too small for a double: the decimal order of the first
        // significant digit says which (a zero mantissa never gets here).
        auto point = number.find_first_of (".e");
        if (point == std::string::npos)
            point = number.size();
        const auto firstSignificant = number.find_first_of ("123456789");
        // The order is the power of ten of the first significant digit. For "0.00123e-400", point
        // is 1 and the first significant digit is at 4, so the order is -400 - 3 = -403 and the
        // result is 0. For "123e400", point is 3 and the first significant digit is at 0, so the
        // order is 2 + 400 = 402 and the result is infinity.
        const long order = firstSignificant < point ? (long) (point - firstSignificant) - 1 + exponent
                                                    : exponent - (long) (firstSignificant - point);
        value = order < 0 ? 0.0 : std::numeric_limits<double>::infinity();
    }
    else if (result.ec != std::errc())
    {
        return notANumber;
    }
    return negative ? -value : value;
}
} // namespace

double readLeading (const juce::String& text)
{
    auto p = text.getCharPointer();
    p.incrementToEndOfWhitespace();
    auto end = p;
    return readAt (p, end);
}

double readTyped (const juce::String& text)
{
    const auto number = readLeading (text);
    if (!std::isnan (number))
        return number;
    // Reached only when no digits lead the text: "-inf" gives minus infinity, while "abc" or a
    // lone "-" give 0.
    auto word = text.trimStart().toLowerCase();
    const bool negative = word.startsWithChar ('-');
    if (negative || word.startsWithChar ('+'))
        word = word.substring (1);
    if (word.startsWith ("nan"))
        return notANumber;
    if (word.startsWith ("inf"))
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    return 0.0;
}

double readStored (const juce::String& text)
{
    auto p = text.getCharPointer();
    p.incrementToEndOfWhitespace();
    auto end = p;
    const auto value = readAt (p, end);
    end.incrementToEndOfWhitespace();
    // "12 ms" fails here because of the trailing text, as does a value that overflowed to infinity
    // in readAt.
    return end.isEmpty() && std::isfinite (value) ? value : notANumber;
}

double readStored (const juce::var& value)
{
    if (value.isString())
        return readStored (value.toString());
    // A bool, or any other var type, reads as NaN.
    if (value.isDouble() || value.isInt() || value.isInt64())
    {
        const auto number = (double) value;
        return std::isfinite (number) ? number : notANumber;
    }
    return notANumber;
}
} // namespace NumberText
