#include "PlaceholderLengths.h"

#include "RenderError.h"

#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr juce::uint64 allOnes32 = 0xffffffff, allOnes64 = ~juce::uint64 (0);
// What sox gives: the bytes of WAV audio, and the bytes of AIFF audio that its frame count stands for, each
// cut down to whole frames.
constexpr juce::uint64 soxWavBytes = 0x7ffff000, soxAiffBytes = 0x7f000000;

// sox gives as many whole frames as its placeholder holds.
juce::uint64 soxBytes (juce::uint64 placeholder, juce::uint64 bytesPerFrame)
{
    return bytesPerFrame > 0 ? placeholder / bytesPerFrame * bytesPerFrame : placeholder;
}

// 0 or all ones: what ffmpeg and flac give for a length they cannot know. Such a length is a placeholder
// only where the file's outer size (RIFF, RF64's in its "ds64" chunk, FORM) is one too, and so is the audio
// chunk's own where it is a second length (RF64's "data", AIFF's "SSND"): where any size was known, the
// header's other lengths were known as well, and a 0 among them is a claim (an empty take with a title chunk
// after its audio chunk), judged as in a file. sox's placeholders are told by their values.
bool unknown (juce::uint64 length, juce::uint64 allOnes)
{
    return length == 0 || length == allOnes;
}

// The copy's bytes and numbers, least (RIFF) or most (AIFF) significant byte first.
class Copy
{
public:
    Copy (int descriptor, bool littleEndian) : fd (descriptor), little (littleEndian)
    {
        struct stat status = {};
        size = ::fstat (fd, &status) == 0 ? juce::int64 (status.st_size) : 0;
    }

    bool has (juce::int64 at, int count) const { return at >= 0 && at + count <= size; }

    bool name (juce::int64 at, const char* expected) const
    {
        char bytes[4];
        return has (at, 4) && ::pread (fd, bytes, 4, at) == 4 && std::memcmp (bytes, expected, 4) == 0;
    }

    juce::uint64 number (juce::int64 at, int count) const
    {
        unsigned char bytes[8] = {};
        if (!has (at, count) || ::pread (fd, bytes, size_t (count), at) != count)
            return 0;
        juce::uint64 value = 0;
        for (int i = 0; i < count; ++i)
            value |= juce::uint64 (bytes[little ? i : count - 1 - i]) << (8 * i);
        return value;
    }

    // Written where the number was; false where the write failed.
    bool put (juce::int64 at, int count, juce::uint64 value) const
    {
        unsigned char bytes[8];
        for (int i = 0; i < count; ++i)
            bytes[little ? i : count - 1 - i] = (unsigned char)((value >> (8 * i)) & 0xff);
        return ::pwrite (fd, bytes, size_t (count), at) == count;
    }

    juce::int64 size = 0;

private:
    int fd;
    bool little;
};

[[noreturn]] void refuseFailedWrite (const juce::String& given)
{
    fail ("cannot copy input file '" + given + "' to a temporary file (a write failed)");
}

// A 32-bit size that the file's bytes after `from` exceed: no header of the kind can give them.
void refuseBeyond32Bits (const juce::String& given, const char* format, juce::uint64 bytes)
{
    fail ("input file '" + given + "' carries " + juce::String (juce::int64 (bytes)) +
          " bytes of audio, more than a " + format +
          " header can give; send it as FLAC, or give it as a file");
}

void settleWav (const Copy& copy, bool rf64, const juce::String& given)
{
    // RF64: the 64-bit sizes in the "ds64" chunk that comes first (RIFF, data, sample count).
    const juce::int64 ds64 = 12;
    if (rf64 && !(copy.name (ds64, "ds64") && copy.number (ds64 + 4, 4) >= 28))
        return;
    juce::uint64 blockAlign = 0;
    for (juce::int64 at = rf64 ? ds64 + 8 + juce::int64 (copy.number (ds64 + 4, 4)) : 12; copy.has (at, 8);)
    {
        const auto size = copy.number (at + 4, 4);
        const auto body = at + 8;
        if (copy.name (at, "fmt "))
            blockAlign = copy.number (body + 12, 2);
        if (!copy.name (at, "data"))
        {
            at = body + juce::int64 (size + (size & 1));
            continue;
        }
        const auto arrived = juce::uint64 (copy.size - body);
        if (!rf64)
        {
            if (!(unknown (size, allOnes32) && unknown (copy.number (4, 4), allOnes32)) &&
                size != soxBytes (soxWavBytes, blockAlign))
                return;
            if (arrived > allOnes32)
                refuseBeyond32Bits (given, "WAV", arrived);
            if (!copy.put (body - 4, 4, arrived) ||
                !copy.put (4, 4, std::min (juce::uint64 (copy.size - 8), allOnes32)))
                refuseFailedWrite (given);
            return;
        }
        // A data size of 0 in "ds64" leaves it to the chunk's own, as readers take it (ffmpeg and flac give
        // 0 there and all ones in the chunk).
        const auto data = copy.number (ds64 + 8 + 8, 8);
        const bool dataUnknown =
            (unknown (data, allOnes64) || data == allOnes32) && unknown (size, allOnes32);
        if (!(dataUnknown && unknown (copy.number (ds64 + 8, 8), allOnes64)))
            return;
        if (!copy.put (ds64 + 8, 8, juce::uint64 (copy.size - 8)) || !copy.put (ds64 + 8 + 8, 8, arrived) ||
            !copy.put (ds64 + 8 + 16, 8, blockAlign > 0 ? arrived / blockAlign : 0) ||
            !copy.put (body - 4, 4, allOnes32))
            refuseFailedWrite (given);
        return;
    }
}

void settleAiff (const Copy& copy, const juce::String& given)
{
    juce::int64 framesAt = -1;
    juce::uint64 bytesPerFrame = 0;
    for (juce::int64 at = 12; copy.has (at, 8);)
    {
        const auto size = copy.number (at + 4, 4);
        const auto body = at + 8;
        if (copy.name (at, "COMM"))
        {
            framesAt = body + 2;
            bytesPerFrame = copy.number (body, 2) * ((copy.number (body + 6, 2) + 7) / 8);
        }
        if (!copy.name (at, "SSND"))
        {
            at = body + juce::int64 (size + (size & 1));
            continue;
        }
        if (framesAt < 0 || bytesPerFrame == 0)
            return;
        const auto frames = copy.number (framesAt, 4);
        const auto audioStart = body + 8 + juce::int64 (copy.number (body, 4));
        // The chunk's own size: 0 (ffmpeg), all ones, or no audio after its offset and block size (flac).
        const bool chunkUnknown = unknown (size, allOnes32) || juce::int64 (size) == audioStart - body;
        if (!(unknown (frames, allOnes32) && unknown (copy.number (4, 4), allOnes32) && chunkUnknown) &&
            frames != soxBytes (soxAiffBytes, bytesPerFrame) / bytesPerFrame)
            return;
        if (audioStart > copy.size)
            return;
        const auto arrived = juce::uint64 (copy.size - body);
        if (arrived > allOnes32)
            refuseBeyond32Bits (given, "AIFF", arrived);
        if (!copy.put (framesAt, 4, juce::uint64 (copy.size - audioStart) / bytesPerFrame) ||
            !copy.put (at + 4, 4, arrived) ||
            !copy.put (4, 4, std::min (juce::uint64 (copy.size - 8), allOnes32)))
            refuseFailedWrite (given);
        return;
    }
}
} // namespace

void PlaceholderLengths::settle (int descriptor, const juce::String& given)
{
    const Copy riff (descriptor, true), aiff (descriptor, false);
    if ((riff.name (0, "RIFF") || riff.name (0, "RF64")) && riff.name (8, "WAVE"))
        settleWav (riff, riff.name (0, "RF64"), given);
    else if (aiff.name (0, "FORM") && (aiff.name (8, "AIFF") || aiff.name (8, "AIFC")))
        settleAiff (aiff, given);
}
