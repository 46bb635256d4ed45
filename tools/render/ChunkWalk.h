#pragma once

#include <juce_core/juce_core.h>

#include <initializer_list>
#include <optional>

// Four bytes that name a chunk or a sample type, for a message: "'fmt '", or in hexadecimal ("0x8a8b2099")
// where a byte is not printable.
juce::String quotedName (const unsigned char* bytes);

// Why a WAV or AIFF header cannot be read as it is meant to be, as the rest of a sentence about the file;
// thrown by the walks over its chunks.
struct HeaderRefusal
{
    juce::String problem;
};

[[noreturn]] inline void refuseHeader (const juce::String& problem)
{
    throw HeaderRefusal{problem};
}

// One chunk of a RIFF or AIFF file, as its header gives it.
struct Chunk
{
    unsigned char id[4] = {};
    juce::int64 at = 0;    // where its header starts
    juce::uint64 size = 0; // of its body, which starts 8 bytes after `at`

    juce::int64 body() const { return at + 8; }
    bool is (const char* name) const;
    bool isOneOf (std::initializer_list<const char*> names) const;
    // Its name for a message: "'fmt '".
    juce::String name() const;
    // Whether its name is four printable characters, as every chunk's is.
    bool namedAsAChunk() const;
};

// The chunks of a file one after the other, from a position on, up to the end of the file.
class ChunkWalk
{
public:
    ChunkWalk (juce::InputStream& file, juce::int64 firstChunk, bool littleEndian);

    // The next chunk whose header lies whole within the file; nothing at the end. The one after it is looked
    // for where its size says it ends, with the pad byte to an even length.
    std::optional<Chunk> next();
    // The chunk after `chunk` is looked for as if its body held `size` bytes (an RF64 file's audio).
    void continueAfter (const Chunk& chunk, juce::uint64 size);

    // Whether a chunk's body ends within the file.
    bool fits (const Chunk& chunk) const;
    // The first `count` bytes of a chunk's body, zeros for those beyond its end or the file's.
    void readBody (const Chunk& chunk, unsigned char* into, int count);
    // The same for a format chunk, which must end within the file and hold at least `shortest` bytes.
    void readFormatChunk (const Chunk& chunk, juce::uint64 shortest, unsigned char* into, int count);

    juce::int64 fileSize() const { return size; }
    // A number of `count` bytes in the file's byte order: least (RIFF) or most (AIFF) significant first.
    juce::uint64 number (const unsigned char* bytes, int count) const;

private:
    juce::InputStream& in;
    juce::int64 size;
    juce::int64 position;
    bool littleEndian;
};

[[noreturn]] void refuseRunningPastEnd (const Chunk& chunk);

// Keeps the one chunk of a kind, refusing a second: the reader takes the last of them, where the user may
// expect the first.
void keepOnce (std::optional<Chunk>& kept, const Chunk& chunk, const char* whatItHolds);
