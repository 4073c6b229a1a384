#include "engine/Base64Text.h"

#include <cstring>

namespace Base64Text
{
namespace
{
// The value of a character of the table, or -1.
int valueOf (unsigned char c) noexcept
{
    if (c == '.')
        return 0;
    if (c >= 'A' && c <= 'Z')
        return 1 + (c - 'A');
    if (c >= 'a' && c <= 'z')
        return 27 + (c - 'a');
    if (c >= '0' && c <= '9')
        return 53 + (c - '0');
    if (c == '+')
        return 63;
    return -1;
}
} // namespace

bool decode (juce::StringRef text, size_t maxSize, juce::MemoryBlock& data)
{
    data.reset();
    const auto* s = reinterpret_cast<const unsigned char*> (text.text.getAddress());
    if (s == nullptr)
        return false;
    const size_t length = std::strlen (reinterpret_cast<const char*> (s));

    // The count: digits up to the dot, never more than the limit (checked
    // digit by digit, so it cannot overflow).
    size_t i = 0, count = 0;
    for (; i < length && s[i] >= '0' && s[i] <= '9'; ++i)
    {
        count = count * 10 + (size_t) (s[i] - '0');
        if (count > maxSize)
            return false;
    }
    if (i == 0 || i >= length || s[i] != '.')
        return false;
    ++i;

    // Exactly the characters the count needs, before anything is allocated.
    const size_t needed = (count * 8 + 5) / 6;
    if (length - i != needed)
        return false;

    data.setSize (count);
    auto* out = static_cast<unsigned char*> (data.getData());
    size_t written = 0;
    juce::uint32 bits = 0;
    int numBits = 0;
    for (; i < length; ++i)
    {
        const int value = valueOf (s[i]);
        if (value < 0)
        {
            data.reset();
            return false;
        }
        bits |= (juce::uint32) value << numBits;
        numBits += 6;
        while (numBits >= 8 && written < count)
        {
            out[written++] = (unsigned char) (bits & 0xffu);
            bits >>= 8;
            numBits -= 8;
        }
    }
    return true;
}
} // namespace Base64Text
