#include "PcmHeader.h"

#include <algorithm>
#include <cstring>

namespace
{
// Far beyond any file, and far enough from the largest 64-bit number that no sum with a file position
// overflows.
constexpr juce::uint64 largestSize = juce::uint64 (1) << 62;

juce::uint64 number (const unsigned char* bytes, int count, bool littleEndian)
{
    juce::uint64 value = 0;
    for (int i = 0; i < count; ++i)
        value |= juce::uint64 (bytes[littleEndian ? i : count - 1 - i]) << (8 * i);
    return value;
}

// A chunk's name for a message: its four bytes, any that is not printable as '?'.
juce::String chunkName (const unsigned char* id)
{
    juce::String name;
    for (int i = 0; i < 4; ++i)
        name += juce::juce_wchar (id[i] >= 0x20 && id[i] < 0x7f ? id[i] : '?');
    return "'" + name + "'";
}

// The file with two bytes given otherwise.
class PatchedStream : public juce::InputStream
{
public:
    PatchedStream (std::unique_ptr<juce::InputStream> file, juce::int64 at, const unsigned char* bytes)
        : source (std::move (file)), patchAt (at)
    {
        std::memcpy (patch, bytes, sizeof (patch));
    }

    juce::int64 getTotalLength() override { return source->getTotalLength(); }
    bool isExhausted() override { return source->isExhausted(); }
    juce::int64 getPosition() override { return source->getPosition(); }
    bool setPosition (juce::int64 position) override { return source->setPosition (position); }

    int read (void* destination, int bytes) override
    {
        const auto start = source->getPosition();
        const int got = source->read (destination, bytes);
        for (int i = 0; i < int (sizeof (patch)); ++i)
            if (const auto offset = patchAt + i - start; offset >= 0 && offset < got)
                static_cast<unsigned char*> (destination)[offset] = patch[i];
        return got;
    }

private:
    std::unique_ptr<juce::InputStream> source;
    juce::int64 patchAt;
    unsigned char patch[2];
};
// Whether the bytes at position begin a chunk that fits the file: an ID of printable characters and a size
// that ends within the file.
bool startsChunk (juce::InputStream& in, juce::int64 position, juce::int64 fileSize)
{
    unsigned char chunk[8];
    if (position + 8 > fileSize || !in.setPosition (position) || in.read (chunk, 8) != 8)
        return false;
    for (int i = 0; i < 4; ++i)
        if (chunk[i] < 0x20 || chunk[i] > 0x7e)
            return false;
    return position + 8 + juce::int64 (number (chunk + 4, 4, true)) <= fileSize;
}
} // namespace

std::optional<PcmHeader> PcmHeader::read (const juce::File& file)
{
    juce::FileInputStream in (file);
    unsigned char head[12];
    if (!in.openedOk() || in.read (head, 12) != 12)
        return std::nullopt;
    const bool rf64 = std::memcmp (head, "RF64", 4) == 0;
    const bool wav = (rf64 || std::memcmp (head, "RIFF", 4) == 0) && std::memcmp (head + 8, "WAVE", 4) == 0;
    const bool aiff = std::memcmp (head, "FORM", 4) == 0 &&
                      (std::memcmp (head + 8, "AIFF", 4) == 0 || std::memcmp (head + 8, "AIFC", 4) == 0);
    if (!wav && !aiff)
        return std::nullopt;

    PcmHeader header;
    const juce::int64 fileSize = in.getTotalLength();
    const auto refuse = [&header] (const juce::String& problem)
    {
        header.problem = problem;
        return header;
    };
    const auto* formatId = wav ? "fmt " : "COMM";
    const auto* audioId = wav ? "data" : "SSND";

    juce::int64 position = 12;
    std::optional<juce::uint64> rf64DataSize;
    if (rf64)
    {
        // The 64-bit sizes come first, in a "ds64" chunk of at least 28 bytes.
        unsigned char ds64[36];
        if (in.read (ds64, 36) != 36 || std::memcmp (ds64, "ds64", 4) != 0 || number (ds64 + 4, 4, true) < 28)
            return refuse ("is an RF64 file without its 'ds64' chunk of sizes; the file is damaged");
        rf64DataSize = number (ds64 + 16, 8, true);
        if (*rf64DataSize >= largestSize)
            return refuse ("has an RF64 data size of " + juce::String (*rf64DataSize) +
                           " bytes, more than any file holds; the file is damaged");
        const auto size = number (ds64 + 4, 4, true);
        position = 20 + juce::int64 (size + (size & 1));
    }

    bool haveFormat = false, haveAudio = false, formatFirst = false;
    bool integer = false, floatingPoint = false;
    unsigned bits = 0, validBits = 0, blockAlign = 0;
    juce::uint64 commFrames = 0;
    juce::int64 bitsAt = -1, audioStart = 0;
    juce::uint64 audioBytes = 0, audioChunkSize = 0;
    while (!(haveFormat && haveAudio) && position + 8 <= fileSize)
    {
        unsigned char chunk[8];
        if (!in.setPosition (position) || in.read (chunk, 8) != 8)
            break;
        const auto size = number (chunk + 4, 4, wav);
        const juce::int64 start = position + 8;
        const bool isFormat = std::memcmp (chunk, formatId, 4) == 0;
        const bool isAudio = std::memcmp (chunk, audioId, 4) == 0;
        // The audio chunk may be cut off (what it holds is rendered); any other chunk before the audio that
        // runs past the end hides where the audio starts.
        if (!isAudio && start + juce::int64 (size) > fileSize)
            return refuse ("has a " + chunkName (chunk) + " chunk of " + juce::String (size) +
                           " bytes that runs past the end of the file; the file is damaged");
        if (isFormat && !haveFormat)
        {
            const juce::uint64 shortest = wav ? 16 : 18;
            if (size < shortest)
                return refuse ("has a " + chunkName (chunk) + " chunk of " + juce::String (size) +
                               " bytes, too short to describe its audio; the file is damaged");
            unsigned char fields[40] = {};
            in.read (fields, int (std::min<juce::uint64> (size, sizeof (fields))));
            if (wav)
            {
                const auto format = unsigned (number (fields, 2, true));
                header.channels = unsigned (number (fields + 2, 2, true));
                blockAlign = unsigned (number (fields + 12, 2, true));
                bits = unsigned (number (fields + 14, 2, true));
                // WAVE_FORMAT_EXTENSIBLE: the sample format's code starts its GUID; the container's size is
                // given as the sample size, the bits that count as the valid ones.
                const bool extensible = format == 0xfffe && size >= 40;
                const auto code = extensible ? unsigned (number (fields + 24, 2, true)) : format;
                validBits = extensible ? unsigned (number (fields + 18, 2, true)) : 0;
                integer = code == 1;
                floatingPoint = code == 3;
            }
            else
            {
                header.channels = unsigned (number (fields, 2, false));
                commFrames = number (fields + 2, 4, false);
                bits = unsigned (number (fields + 6, 2, false));
                const auto* compression = fields + 18;
                integer = size < 22 || std::memcmp (compression, "NONE", 4) == 0 ||
                          std::memcmp (compression, "twos", 4) == 0 ||
                          std::memcmp (compression, "sowt", 4) == 0;
                floatingPoint = size >= 22 && (std::memcmp (compression, "fl32", 4) == 0 ||
                                               std::memcmp (compression, "FL32", 4) == 0);
            }
            bitsAt = start + (wav ? 14 : 6);
            haveFormat = true;
        }
        else if (isAudio && !haveAudio)
        {
            audioChunkSize = rf64DataSize ? *rf64DataSize : size;
            audioStart = start;
            audioBytes = audioChunkSize;
            if (!wav)
            {
                // The offset to the first sample frame, then the block size, come before the audio.
                unsigned char offsetBytes[4] = {};
                in.read (offsetBytes, 4);
                const auto offset = number (offsetBytes, 4, false);
                if (size < 8 || offset > size - 8)
                    return refuse ("has an 'SSND' chunk of " + juce::String (size) +
                                   " bytes whose audio would start " + juce::String (offset) +
                                   " bytes into it, past its end; the file is damaged");
                audioStart = start + 8 + juce::int64 (offset);
                audioBytes = size - 8 - offset;
            }
            haveAudio = true;
            formatFirst = haveFormat;
        }
        const auto step = isAudio && rf64DataSize ? *rf64DataSize : size;
        position = start + juce::int64 (step + (step & 1));
    }

    if (!haveFormat)
        return refuse (juce::String ("has no '") + formatId +
                       "' chunk, which describes the audio; the file is " + "cut off or damaged");
    if (!haveAudio)
        return refuse (juce::String ("has no '") + audioId +
                       "' chunk, so no audio; the file is cut off or damaged");

    // Samples of a size that is not a whole number of bytes lie left-justified in the bytes that hold them
    // (12 bits in 2, 20 in 3), so that read as samples of the whole container they have their own values.
    const unsigned containerBytes = (bits + 7) / 8;
    if (integer)
    {
        if (bits == 0 || bits > 32)
            return refuse ("holds " + juce::String (bits) + "-bit samples, which this tool cannot read");
        if (validBits > bits)
            return refuse ("claims " + juce::String (validBits) + " valid bits in samples of " +
                           juce::String (bits) + " bits; the file is damaged");
        if (bits % 8 != 0)
        {
            if (wav && blockAlign != header.channels * containerBytes)
                return refuse ("holds " + juce::String (bits) + "-bit samples packed into frames of " +
                               juce::String (blockAlign) + " bytes for " + juce::String (header.channels) +
                               (header.channels == 1 ? " channel" : " channels") +
                               ", which this tool cannot read");
            const auto containerBits = 8 * containerBytes;
            header.patchAt = bitsAt;
            header.patch[wav ? 0 : 1] = static_cast<unsigned char> (containerBits);
            header.patch[wav ? 1 : 0] = 0;
        }
    }
    else if (floatingPoint && bits != 32)
        return refuse ("holds " + juce::String (bits) +
                       "-bit floating-point samples, which this tool cannot read");

    const juce::int64 bytesPerFrame = juce::int64 (header.channels) * containerBytes;
    if (bytesPerFrame == 0)
        return header;
    // A recorder that stops before it finishes its header leaves a data size of 0 with the audio after it:
    // rendering the nothing it claims would pass for success.
    if (wav && audioChunkSize == 0 && fileSize - audioStart >= bytesPerFrame &&
        !startsChunk (in, audioStart, fileSize))
        return refuse ("has a 'data' chunk that claims no audio, yet " +
                       juce::String (fileSize - audioStart) +
                       " bytes follow it: its header was never finished; the file is damaged");
    const auto available =
        std::clamp<juce::int64> (fileSize - audioStart, 0, juce::int64 (std::min (audioBytes, largestSize)));
    if (wav)
    {
        header.claimedFrames = juce::int64 (audioChunkSize) / bytesPerFrame;
        // JUCE's reader finds the length only once it knows the format.
        header.readerFrames = formatFirst ? header.claimedFrames : 0;
    }
    else
    {
        header.claimedFrames = juce::int64 (commFrames);
        // JUCE's reader takes the frame count as a signed 32-bit number, bounded by the audio chunk's size
        // when it comes after the count.
        const juce::int64 readerCount = static_cast<juce::int32> (static_cast<juce::uint32> (commFrames));
        header.readerFrames =
            formatFirst ? std::min (readerCount, juce::int64 (audioChunkSize) / bytesPerFrame) : readerCount;
    }
    header.heldFrames = std::min (header.claimedFrames, available / bytesPerFrame);
    return header;
}

std::unique_ptr<juce::InputStream> PcmHeader::openForReader (const juce::File& file) const
{
    auto stream = file.createInputStream();
    if (stream == nullptr || patchAt < 0)
        return stream;
    return std::make_unique<PatchedStream> (std::move (stream), patchAt, patch);
}
