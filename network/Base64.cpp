/*
 * Decodes standard base64 into bytes, using a table of character values built on first use. The
 * bulk goes through a fast path of four-character groups, and the rest through a bit accumulator.
 * base64ValueCount predicts how many float32 values the valid prefix holds, and decodeBase64
 * decodes exactly those bytes and assembles them as little-endian floats.
 */
#include "network/Base64.h"

#include <array>
#include <cstring>

namespace
{
// -1 for every byte outside the alphabet, else the character's 6-bit value.
struct DecodeTable
{
    std::array<std::int32_t, 256> values{};

    DecodeTable()
    {
        // Filling first makes every byte outside the alphabet, the pad character included, read as
        // -1.
        values.fill (-1);
        const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int v = 0; v < 64; ++v)
            values[(unsigned char)alphabet[v]] = v;
    }
};

const DecodeTable& decodeTable()
{
    // Function-local static: built once on the first call, with concurrent first callers waiting
    // for it.
    static const DecodeTable table;
    return table;
}

inline void putByte (std::uint8_t* out, std::size_t capacity, std::size_t index, std::uint32_t value)
{
    // Bytes past capacity are counted by the caller but not stored.
    if (index < capacity)
        out[index] = (std::uint8_t) (value & 0xffu);
}
} // namespace

std::size_t decodeBase64Bytes (std::string_view text, std::uint8_t* out, std::size_t capacity)
{
    const auto& table = decodeTable().values;
    const auto* s = reinterpret_cast<const unsigned char*> (text.data());
    const std::size_t n = text.size();
    std::size_t pos = 0;
    std::size_t written = 0;

    // Whole groups of four characters give three bytes; this is the bulk of every literal.
    while (pos + 4 <= n)
    {
        const std::int32_t a = table[s[pos]], b = table[s[pos + 1]], c = table[s[pos + 2]],
                           d = table[s[pos + 3]];
        // Valid values are 0 to 63, so the OR is negative only if one of the four is -1; the tail
        // loop then decodes that group's valid prefix.
        if ((a | b | c | d) < 0)
            break;
        // The four 6-bit values form 24 bits: 0, 0, 0, 1 gives v = 1 and the bytes 0x00, 0x00,
        // 0x01.
        const auto v = (std::uint32_t) ((a << 18) | (b << 12) | (c << 6) | d);
        if (written + 3 <= capacity)
        {
            out[written] = (std::uint8_t) (v >> 16);
            out[written + 1] = (std::uint8_t) (v >> 8);
            out[written + 2] = (std::uint8_t)v;
        }
        else
        {
            putByte (out, capacity, written, v >> 16);
            putByte (out, capacity, written + 1, v >> 8);
            putByte (out, capacity, written + 2, v);
        }
        // Counted even when not stored, so the return value is the full decoded length.
        written += 3;
        pos += 4;
    }

    // The rest, character by character, with the accumulator and bit count of the plain algorithm.
    std::uint32_t accumulator = 0;
    // Starting at -8 emits the first byte on the second character: bits go -2, 4 (emit acc >> 4,
    // then -4), 2 (emit acc >> 2), 0 (emit acc), so two, three and four characters give one, two
    // and three bytes.
    int bits = -8;
    for (; pos < n; ++pos)
    {
        const std::int32_t v = table[s[pos]];
        if (v < 0)
            break;
        accumulator = accumulator * 64u + (std::uint32_t)v;
        bits += 6;
        if (bits >= 0)
        {
            putByte (out, capacity, written, accumulator >> bits);
            ++written;
            bits -= 8;
        }
    }
    return written;
}

std::size_t base64ValueCount (std::string_view text)
{
    const auto& table = decodeTable().values;
    std::size_t chars = 0;
    while (chars < text.size() && table[(unsigned char)text[chars]] >= 0)
        ++chars;
    // Whole bytes, then whole 4-byte values: 8 characters give 48 bits, 6 bytes, 1 value.
    return (chars * 6 / 8) / 4;
}

void decodeBase64 (std::string_view text, std::vector<float>& values)
{
    const std::size_t numValues = base64ValueCount (text);
    if (values.capacity() < numValues)
        values.reserve (numValues);

    // Sized to whole values only, so the capacity check drops any bytes of a trailing partial
    // value.
    std::vector<std::uint8_t> bytes (numValues * 4);
    decodeBase64Bytes (text, bytes.data(), bytes.size());
    for (std::size_t k = 0; k < numValues; ++k)
    {
        // Assembled byte by byte so the little-endian order holds on any host, and memcpy
        // reinterprets the bits as a float.
        std::uint32_t bitsLE = (std::uint32_t)bytes[4 * k] | ((std::uint32_t)bytes[4 * k + 1] << 8) |
                               ((std::uint32_t)bytes[4 * k + 2] << 16) |
                               ((std::uint32_t)bytes[4 * k + 3] << 24);
        float value;
        std::memcpy (&value, &bitsLE, sizeof value);
        values.push_back (value);
    }
}
