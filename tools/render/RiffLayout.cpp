// The chunks of a WAV file (RIFF or RF64) as JUCE 7's WavAudioFormatReader (which many hosts read with)
// walks them: every chunk up to the end that the RIFF header gives, the last "fmt " giving the format and
// the last "data" the audio, whatever comes between. This walk takes each once and refuses a second.

#include "ChunkWalk.h"
#include "PcmLayout.h"

#include <cstring>

namespace
{
// The chunks the reader takes in (an empty chunk of any other kind ends its walk).
bool knownToReader (const Chunk& chunk)
{
    return chunk.isOneOf (
        {"fmt ", "data", "bext", "smpl", "inst", "INST", "cue ", "axml", "iXML", "LIST", "acid", "Trkn"});
}

struct Sizes
{
    juce::uint64 riff = 0, data = 0;
};

// An RF64 file's 64-bit sizes, from the "ds64" chunk of at least 28 bytes that comes first.
Sizes readSizes (ChunkWalk& walk, std::optional<Chunk>& ds64)
{
    ds64 = walk.next();
    if (!ds64 || !ds64->is ("ds64") || ds64->size < 28 || ds64->body() + 28 > walk.fileSize())
        refuseHeader ("is an RF64 file without its 'ds64' chunk of sizes; the file is damaged");
    unsigned char sizes[28];
    walk.readBody (*ds64, sizes, 28);
    const auto dataSize = walk.number (sizes + 8, 8);
    if (dataSize >= largestSize)
        refuseHeader ("has an RF64 data size of " + juce::String (dataSize) +
                      " bytes, more than any file holds; the file is damaged");
    return {std::min (walk.number (sizes, 8), largestSize), dataSize};
}

PcmFormat readFormat (ChunkWalk& walk, const Chunk& chunk)
{
    unsigned char fields[40];
    walk.readFormatChunk (chunk, 16, fields, sizeof (fields));

    PcmFormat format;
    const auto code = unsigned (walk.number (fields, 2));
    format.channels = unsigned (walk.number (fields + 2, 2));
    format.rate = double (walk.number (fields + 4, 4));
    format.exactRate = format.rate;
    format.blockAlign = unsigned (walk.number (fields + 12, 2));
    format.bits = unsigned (walk.number (fields + 14, 2));
    format.bitsAt = chunk.body() + 14;
    // WAVE_FORMAT_EXTENSIBLE: the sample format's code starts its GUID; the container's size is given as
    // the sample size, the bits that count as the valid ones.
    const bool extensible = code == 0xfffe && chunk.size >= 40;
    const auto sampleCode = extensible ? unsigned (walk.number (fields + 24, 2)) : code;
    format.validBits = extensible ? unsigned (walk.number (fields + 18, 2)) : 0;
    format.samples = sampleCode == 1   ? PcmFormat::Samples::integer
                     : sampleCode == 3 ? PcmFormat::Samples::floatingPoint
                                       : PcmFormat::Samples::unreadable;
    format.unreadable = juce::String (format.bits) + "-bit samples of WAV format 0x" +
                        juce::String::toHexString (int (sampleCode)).paddedLeft ('0', 4);
    // The rest of the sub-format's GUID is that of every WAV format code; any other names a format of
    // someone's own.
    static const unsigned char waveGuid[14] = {0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71};
    if (extensible && std::memcmp (fields + 26, waveGuid, sizeof (waveGuid)) != 0)
    {
        format.samples = PcmFormat::Samples::unreadable;
        juce::String guid;
        for (int i = 24; i < 40; ++i)
            guid += juce::String::toHexString (int (fields[i])).paddedLeft ('0', 2);
        format.unreadable = juce::String (format.bits) +
                            "-bit samples of an unknown WAVE_FORMAT_EXTENSIBLE sub-format (GUID bytes " +
                            guid + ")";
    }
    return format;
}

// A recorder that stops before it finishes its header leaves a data size of 0 with the audio after it:
// rendering the nothing it claims would pass for success.
void refuseUnfinished (juce::InputStream& file, const PcmLayout& layout, juce::uint64 dataSize)
{
    ChunkWalk rest (file, layout.audioStart, true);
    const auto fileSize = rest.fileSize();
    const auto next = rest.next();
    const bool chunkFollows = next && next->namedAsAChunk() && rest.fits (*next);
    if (dataSize == 0 && fileSize - layout.audioStart >= layout.format.bytesPerFrame() && !chunkFollows)
        refuseHeader ("has a 'data' chunk that claims no audio, yet " +
                      juce::String (fileSize - layout.audioStart) +
                      " bytes follow it: its header was never finished; the file is damaged");
}
} // namespace

PcmLayout readRiffLayout (juce::InputStream& file, bool rf64)
{
    // The file is a chunk of its own, "RIFF" or "RF64", that holds the others from byte 12 on.
    const auto riff = ChunkWalk (file, 0, true).next();
    ChunkWalk walk (file, 12, true);
    std::optional<Chunk> ds64, format, audio;
    const auto sizes = rf64 ? readSizes (walk, ds64) : Sizes{riff->size, 0};
    const auto rf64DataSize = sizes.data;
    const auto end = juce::int64 (8 + sizes.riff);

    PcmLayout layout;
    while (const auto chunk = walk.next())
    {
        if (chunk->is ("fmt "))
        {
            keepOnce (format, *chunk, "descriptions of its audio");
            layout.format = readFormat (walk, *chunk);
        }
        else if (chunk->is ("data"))
        {
            keepOnce (audio, *chunk, "sets of audio");
            // The reader takes an RF64 data size of 0 as no size, and the chunk's own instead.
            if (rf64DataSize > 0)
                walk.continueAfter (*chunk, rf64DataSize);
        }
        else if (rf64 && chunk->is ("ds64"))
            keepOnce (ds64, *chunk, "sets of sizes");
        // After the audio the walk ends where the reader's does.
        else if (audio &&
                 (chunk->at >= end || !walk.fits (*chunk) || (chunk->size == 0 && !knownToReader (*chunk))))
            break;
        // Before it, a chunk that runs past the end hides where the audio starts.
        else if (!walk.fits (*chunk))
            refuseRunningPastEnd (*chunk);
    }
    if (!format)
        refuseHeader ("has no 'fmt ' chunk, which describes the audio; the file is cut off or damaged");
    if (!audio)
        refuseHeader ("has no 'data' chunk, so no audio; the file is cut off or damaged");

    const auto dataSize = rf64 ? rf64DataSize : audio->size;
    layout.audioStart = audio->body();
    layout.audioBytes = dataSize;
    layout.formatChunkAt = format->at;
    layout.formatChunkSize = format->size;
    const auto bytesPerFrame = layout.format.bytesPerFrame();
    if (bytesPerFrame == 0)
        return layout;
    refuseUnfinished (file, layout, dataSize);
    layout.claimedFrames = juce::int64 (dataSize) / bytesPerFrame;
    return layout;
}
