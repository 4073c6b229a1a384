/*
 * Tests Base64Text::decode, which reads a byte count, a dot and then the characters for that many
 * bytes into a MemoryBlock. It refuses the text when the count exceeds the limit passed in or when
 * the form is wrong. Blocks written by JUCE's toBase64Encoding are the reference for accepted
 * texts, and a table of malformed texts covers refusals.
 */
#include <gtest/gtest.h>

#include "engine/Base64Text.h"

namespace
{
juce::MemoryBlock randomBlock (size_t size, juce::Random& random)
{
    juce::MemoryBlock block (size);
    random.fillBitsRandomly (block.getData(), size);
    return block;
}

juce::String repeat (const char* s, int n) { return juce::String::repeatedString (s, n); }
} // namespace

TEST (Base64Text, ReadsWhatJuceWrites)
{
    // JUCE's own encoder is the reference for the form.
    juce::Random random (17);
    std::vector<juce::MemoryBlock> blocks;
    // Sizes 0 to 40 give every remainder of bytes over six-bit characters, and the 100000-byte
    // block gives a long text.
    for (size_t size = 0; size <= 40; ++size)
        blocks.push_back (randomBlock (size, random));
    blocks.push_back (randomBlock (100000, random));

    for (const auto& block : blocks)
    {
        const auto text = block.toBase64Encoding();
        juce::MemoryBlock decoded;
        // The limit passed is the block's own size, so every decode here runs exactly at its
        // limit.
        ASSERT_TRUE (Base64Text::decode (text, block.getSize(), decoded)) << text;
        EXPECT_EQ (decoded, block) << text;
    }

    // Worked by hand: 'A' is 1, six bits per character, lowest first, so bits
    // 0, 6, 12 and 18 are set: 0x41, 0x10, 0x04. JUCE's reader agrees.
    juce::MemoryBlock decoded, juceDecoded;
    ASSERT_TRUE (Base64Text::decode ("3.AAAA", 3, decoded));
    EXPECT_EQ (decoded, juce::MemoryBlock ("\x41\x10\x04", 3));
    ASSERT_TRUE (juceDecoded.fromBase64Encoding ("3.AAAA"));
    EXPECT_EQ (juceDecoded, decoded);
}

TEST (Base64Text, RefusesCountsAndTextsOutsideTheFormBeforeAllocating)
{
    // Three bytes need (24 + 5) / 6 = 4 characters; 64 bytes 86, 65 bytes 87.
    const juce::String atLimit = "64." + repeat ("A", 86);
    struct Case
    {
        const char* what;
        juce::String text;
        bool accepted;
    };
    // All cases use a limit of 64. "65." plus 87 characters has a matching length yet is refused
    // for its count alone, while "64." with 86 characters is accepted.
    const Case cases[] = {
        {"a negative count", "-1.", false},
        {"the most negative int", "-2147483648.", false},
        {"the largest unsigned int", "4294967295.", false},
        {"the largest size_t", "18446744073709551615.", false},
        {"more digits than any size", "99999999999999999999999999999999.AAAA", false},
        {"a count over the limit, the characters to match", "65." + repeat ("A", 87), false},
        {"nothing", "", false},
        {"only a dot", ".", false},
        {"no dot", "3", false},
        {"no count", ".AAAA", false},
        {"a character short", "3.AAA", false},
        {"a character over", "3.AAAAA", false},
        {"white space inside", "3.AA AA", false},
        {"white space before", " 3.AAAA", false},
        {"a plus sign", "+3.AAAA", false},
        {"a hexadecimal count", "0x3.AAAA", false},
        {"a character outside the table", "3.AA=A", false},
        {"a character beyond ASCII", juce::String (juce::CharPointer_UTF8 ("3.AAA\xc3\xa9")), false},
        {"an empty block", "0.", true},
        {"the limit", atLimit, true},
        {"a count with a leading zero", "03.AAAA", true},
    };
    for (const auto& c : cases)
    {
        // The block is filled with stale bytes first, so a refusal is seen to empty it rather than
        // leave it as it was.
        juce::MemoryBlock decoded ("stale", 5);
        EXPECT_EQ (Base64Text::decode (c.text, 64, decoded), c.accepted) << c.what;
        if (!c.accepted)
        {
            EXPECT_EQ (decoded.getSize(), 0u) << c.what;
        }
    }
}
