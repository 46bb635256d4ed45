/*
 * Reads IFF-style chunks from an input stream: a 4-byte id, a 4-byte size in either byte order,
 * and a body padded to an even length. ChunkWalk holds the offset of the next chunk; each next()
 * reads the header there and moves past the padded body. readBody and readFormatChunk seek on
 * their own, so they can be called between next() calls. Failures go through refuseHeader, with
 * chunk names shown as quoted text or hex.
 */
#include "ChunkWalk.h"

#include <algorithm>
#include <cstring>

// Byte i of the value comes from bytes[i] when little-endian and from bytes[count-1-i] otherwise:
// big-endian 00 00 01 02 gives 0x0102, which is 258.
juce::uint64 ChunkWalk::number (const unsigned char* bytes, int count) const
{
    juce::uint64 value = 0;
    for (int i = 0; i < count; ++i)
        value |= juce::uint64 (bytes[littleEndian ? i : count - 1 - i]) << (8 * i);
    return value;
}

bool Chunk::is (const char* name) const
{
    return std::memcmp (id, name, 4) == 0;
}

bool Chunk::isOneOf (std::initializer_list<const char*> names) const
{
    return std::any_of (names.begin(), names.end(), [this] (const char* name) { return is (name); });
}

namespace
{
bool printable (unsigned char byte)
{
    return byte >= 0x20 && byte < 0x7f;
}
} // namespace

juce::String quotedName (const unsigned char* bytes)
{
    juce::String name;
    if (std::all_of (bytes, bytes + 4, printable))
    {
        for (int i = 0; i < 4; ++i)
            name += juce::juce_wchar (bytes[i]);
        return "'" + name + "'";
    }
    // Bytes that cannot be shown as text would all read '?'.
    for (int i = 0; i < 4; ++i)
        name += juce::String::toHexString (bytes[i]).paddedLeft ('0', 2);
    return "0x" + name;
}

juce::String Chunk::name() const
{
    return quotedName (id);
}

bool Chunk::namedAsAChunk() const
{
    return std::all_of (std::begin (id), std::end (id), printable);
}

ChunkWalk::ChunkWalk (juce::InputStream& file, juce::int64 firstChunk, bool littleEndianSizes)
    : in (file), size (file.getTotalLength()), position (firstChunk), littleEndian (littleEndianSizes)
{
}

std::optional<Chunk> ChunkWalk::next()
{
    unsigned char header[8];
    // A header that does not fit whole before the stream's length ends the walk, as does a failed
    // seek or read.
    if (position + 8 > size || !in.setPosition (position) || in.read (header, 8) != 8)
        return std::nullopt;
    Chunk chunk;
    std::memcpy (chunk.id, header, 4);
    chunk.at = position;
    chunk.size = number (header + 4, 4);
    // The walk moves on by the claimed size even when the body runs past the file's end; fits()
    // tells callers so.
    continueAfter (chunk, chunk.size);
    return chunk;
}

void ChunkWalk::continueAfter (const Chunk& chunk, juce::uint64 bodySize)
{
    // A body of odd size is followed by a pad byte, so a 5-byte body puts the next chunk 6 bytes
    // past the body's start.
    position = chunk.body() + juce::int64 (bodySize + (bodySize & 1));
}

bool ChunkWalk::fits (const Chunk& chunk) const
{
    // The pad byte is not counted, so a chunk whose only missing byte is its pad still fits.
    return chunk.body() + juce::int64 (chunk.size) <= size;
}

void ChunkWalk::readBody (const Chunk& chunk, unsigned char* into, int count)
{
    // Zero-filling first makes the bytes beyond a short chunk, or after a failed read, come out as
    // 0.
    std::fill (into, into + count, 0);
    const auto wanted = int (std::min<juce::uint64> (chunk.size, juce::uint64 (count)));
    if (in.setPosition (chunk.body()))
        in.read (into, wanted);
}

void ChunkWalk::readFormatChunk (const Chunk& chunk, juce::uint64 shortest, unsigned char* into, int count)
{
    if (!fits (chunk))
        refuseRunningPastEnd (chunk);
    // A chunk that runs past the end is reported before one that is too short.
    if (chunk.size < shortest)
        refuseHeader ("has a " + chunk.name() + " chunk of " + juce::String (chunk.size) +
                      " bytes, too short to describe its audio; the file is damaged");
    readBody (chunk, into, count);
}

void refuseRunningPastEnd (const Chunk& chunk)
{
    refuseHeader ("has a " + chunk.name() + " chunk of " + juce::String (chunk.size) +
                  " bytes that runs past the end of the file; the file is damaged");
}

void keepOnce (std::optional<Chunk>& kept, const Chunk& chunk, const char* whatItHolds)
{
    if (kept)
        refuseHeader ("holds two " + chunk.name() + " chunks (at bytes " + juce::String (kept->at) + " and " +
                      juce::String (chunk.at) + "), so two " + whatItHolds + "; the file is damaged");
    kept = chunk;
}
