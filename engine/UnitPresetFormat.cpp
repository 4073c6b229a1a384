/*
 * Writes a unit's ValueTree in JUCE's binary stream form and reads such bytes back through its own
 * bounds-checked cursor. read first refuses null, empty or oversized input. readTree then reads
 * the type name, the properties and the children in turn, recursing under a depth limit. Reader
 * remembers its first failure, so every later read fails too, and read returns an invalid tree
 * when the cursor failed anywhere.
 */
#include "engine/UnitPresetFormat.h"

#include "engine/XmlCheck.h"

namespace UnitPresetFormat
{
juce::MemoryBlock write (const juce::ValueTree& tree)
{
    // The stream writes into block; it is flushed before block is returned, while out still refers
    // to it.
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    tree.writeToStream (out);
    out.flush();
    return block;
}

namespace
{
// A cursor over untrusted bytes: every read checks what remains, and the
// first failure makes every later read fail too.
class Reader
{
public:
    Reader (const void* data, size_t size) : bytes (static_cast<const juce::uint8*> (data)), end (size) {}

    bool failed() const noexcept { return broken; }
    // Zero once broken, so count refuses any nonzero count after a failure.
    size_t remaining() const noexcept { return broken ? 0 : end - pos; }

    bool take (size_t n, const juce::uint8*& out)
    {
        // Compared as n > end - pos rather than pos + n > end, so a huge n cannot wrap the sum.
        if (broken || n > end - pos)
            return fail();
        out = bytes + pos;
        pos += n;
        return true;
    }

    bool byte (juce::uint8& out)
    {
        const juce::uint8* p = nullptr;
        if (!take (1, p))
            return false;
        out = *p;
        return true;
    }

    // One byte n (bit 7: negative) and n magnitude bytes, least significant
    // first; JUCE never writes more than four.
    bool compressedInt (int& out)
    {
        juce::uint8 header = 0;
        if (!byte (header))
            return false;
        // Example: header 0x82 followed by 0x34 0x12 gives n 2 and magnitude 0x1234, read as
        // -4660.
        const int n = header & 0x7f;
        if (n > 4)
            return fail();
        const juce::uint8* p = nullptr;
        if (!take ((size_t) n, p))
            return false;
        juce::uint32 magnitude = 0;
        for (int i = 0; i < n; ++i)
            magnitude |= (juce::uint32) p[i] << (8 * i);
        // A magnitude above the int maximum fails, so the int minimum itself can never be read.
        if (magnitude > (juce::uint32) std::numeric_limits<int>::max())
            return fail();
        out = (header & 0x80) != 0 ? -(int) magnitude : (int) magnitude;
        return true;
    }

    // A count of items, each at least one byte long: never more than remain.
    bool count (int& out) { return compressedInt (out) && (out >= 0 && (size_t) out <= remaining() ? true : fail()); }

    // A zero-terminated UTF-8 string; a missing zero is the end of the data.
    bool string (juce::String& out)
    {
        const auto start = pos;
        // Scans up to the terminating zero. A string that runs to the end of the data without one
        // fails the read.
        while (!broken && pos < end && bytes[pos] != 0)
            ++pos;
        if (pos >= end || !XmlCheck::isValidText (reinterpret_cast<const char*> (bytes + start), pos - start))
            return fail();
        out = juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes + start), (int) (pos - start));
        // Steps past the terminator.
        ++pos;
        return true;
    }

    // A length of 0 reads as void. Otherwise the first of the length bytes is a type marker and
    // the rest are its payload. For example, length 5 with marker 1 and four bytes gives an int.
    bool value (juce::var& out)
    {
        int length = 0;
        if (!count (length))
            return false;
        if (length == 0)
        {
            out = juce::var();
            return true;
        }
        const juce::uint8* p = nullptr;
        // The whole length is consumed before the marker is looked at. A payload of the wrong size
        // therefore yields void without throwing later reads off position.
        if (!take ((size_t) length, p))
            return false;
        const auto payload = (size_t) length - 1;
        const auto* data = p + 1;
        switch (p[0])
        {
            case 1:
                out = payload == 4 ? juce::var ((int) juce::ByteOrder::littleEndianInt (data)) : juce::var();
                break;
            case 2:
                out = true;
                break;
            case 3:
                out = false;
                break;
            case 4:
                if (payload == 8)
                {
                    const auto bits = juce::ByteOrder::littleEndianInt64 (data);
                    double d;
                    std::memcpy (&d, &bits, sizeof (d));
                    out = d;
                }
                else
                {
                    out = juce::var();
                }
                break;
            case 5:
            {
                const auto* chars = reinterpret_cast<const char*> (data);
                size_t n = 0;
                // The text ends at its first zero or at the end of the payload, whichever comes
                // first.
                while (n < payload && chars[n] != 0)
                    ++n;
                if (!XmlCheck::isValidText (chars, n))
                    return fail();
                out = juce::String::fromUTF8 (chars, (int) n);
                break;
            }
            case 6:
                out = payload == 8 ? juce::var ((juce::int64) juce::ByteOrder::littleEndianInt64 (data)) : juce::var();
                break;
            case 8:
                // The payload bytes are copied into a MemoryBlock held by the var.
                out = juce::var (juce::MemoryBlock (data, payload));
                break;
            // Their bytes were already consumed by take, so reading goes on with the next item.
            default:
                out = juce::var();
                break; // arrays, undefined, unknown markers: skipped
        }
        return true;
    }

    bool fail() noexcept
    {
        broken = true;
        return false;
    }

private:
    const juce::uint8* bytes;
    size_t end;
    size_t pos = 0;
    bool broken = false;
};

juce::ValueTree readTree (Reader& in, int depth)
{
    // The root is read at depth 1. Nesting deeper than maxDepth fails the whole read, which also
    // bounds the recursion.
    if (depth > maxDepth)
    {
        in.fail();
        return {};
    }
    juce::String type;
    // An empty type gives an invalid tree without marking the cursor as failed.
    if (!in.string (type) || type.isEmpty())
        return {};

    juce::ValueTree tree (type);
    int numProperties = 0;
    if (!in.count (numProperties))
        return {};
    for (int i = 0; i < numProperties; ++i)
    {
        juce::String name;
        juce::var value;
        // An empty property name likewise returns an invalid tree without failing the cursor.
        if (!in.string (name) || name.isEmpty() || !in.value (value))
            return {};
        // A repeated name overwrites the value stored under it before.
        tree.setProperty (name, value, nullptr);
    }

    int numChildren = 0;
    if (!in.count (numChildren))
        return {};
    for (int i = 0; i < numChildren; ++i)
    {
        auto child = readTree (in, depth + 1);
        // A failure anywhere below ends this level at once; read then discards the whole tree.
        if (in.failed())
            return {};
        // An invalid child that did not fail the cursor stops the reading of this tree's remaining
        // children.
        if (!child.isValid())
            break;
        tree.appendChild (child, nullptr);
    }
    return tree;
}
} // namespace

juce::ValueTree read (const void* data, size_t size)
{
    if (data == nullptr || size == 0 || size > maxFileSize)
        return {};
    Reader in (data, size);
    auto tree = readTree (in, 1);
    // Bytes left over after the root tree are not examined.
    return in.failed() ? juce::ValueTree() : tree;
}
} // namespace UnitPresetFormat
