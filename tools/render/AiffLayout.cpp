// The chunks of an AIFF or AIFF-C file as JUCE 7's AiffAudioFormatReader (which many hosts read with) walks
// them: every chunk up to the end that the FORM header gives, each "COMM" setting the format and the frame
// count anew and each "SSND" the audio, whatever comes between; an "FVER" of a version it does not know ends
// its walk, and so does a chunk of a kind it does not know once it has seen an FVER, a COMM and an SSND.
// This walk takes each once and refuses a second. Before the audio it goes on past the FORM's end, as
// libsndfile does: a writer that never patched the FORM size leaves the SSND beyond it.

#include "ChunkWalk.h"
#include "PcmLayout.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{
// The only version of AIFF-C, and the 0 that some writers give.
constexpr juce::uint64 aifcVersion = 0xa2805140;

// The chunks the reader takes in besides COMM and SSND (once it has an FVER, a COMM and an SSND, a chunk
// of any other kind ends its walk).
bool knownToReader (const Chunk& chunk)
{
    return chunk.isOneOf ({"FVER", "MARK", "COMT", "INST", "basc", "cate"});
}

struct Comm
{
    PcmFormat format;
    juce::uint32 frames = 0; // as the chunk claims them
};

// The compression types that the reader takes: integers in either byte order, and 32-bit floating point.
PcmFormat::Samples samplesOf (const unsigned char* type)
{
    for (const auto* integer : {"NONE", "twos", "sowt"})
        if (std::memcmp (type, integer, 4) == 0)
            return PcmFormat::Samples::integer;
    for (const auto* floatingPoint : {"fl32", "FL32"})
        if (std::memcmp (type, floatingPoint, 4) == 0)
            return PcmFormat::Samples::floatingPoint;
    return PcmFormat::Samples::unreadable;
}

// An 80-bit IEEE 754 extended number, most significant byte first: the sample rate of a COMM chunk. A long
// double holds every such number exactly (it is that very format on x86).
long double extendedNumber (const unsigned char* bytes)
{
    const auto exponent = int (((bytes[0] & 0x7f) << 8) | bytes[1]);
    juce::uint64 mantissa = 0;
    for (int i = 2; i < 10; ++i)
        mantissa = (mantissa << 8) | bytes[i];
    const long double sign = (bytes[0] & 0x80) != 0 ? -1.0L : 1.0L;
    if (exponent == 0x7fff)
        return (mantissa << 1) == 0 ? sign * HUGE_VALL : std::numeric_limits<long double>::quiet_NaN();
    // A denormal number (exponent 0) has the exponent of the smallest normal one.
    return sign * std::ldexp (static_cast<long double> (mantissa), std::max (exponent, 1) - 16383 - 63);
}

// The same number as a double; one beyond a double's range as the largest or smallest that is neither
// infinite nor 0, so that it is never called either.
double nearestDouble (long double value)
{
    const auto rounded = static_cast<double> (value);
    if (std::isinf (rounded) && std::isfinite (value))
        return std::copysign (std::numeric_limits<double>::max(), rounded);
    if (rounded == 0.0 && value != 0.0L)
        return std::copysign (std::numeric_limits<double>::denorm_min(), rounded);
    return rounded;
}

Comm readComm (ChunkWalk& walk, const Chunk& chunk)
{
    unsigned char fields[22];
    walk.readFormatChunk (chunk, 18, fields, sizeof (fields));

    Comm comm;
    auto& format = comm.format;
    format.channels = unsigned (walk.number (fields, 2));
    comm.frames = juce::uint32 (walk.number (fields + 2, 4));
    format.bits = unsigned (walk.number (fields + 6, 2));
    format.exactRate = extendedNumber (fields + 8);
    format.rate = nearestDouble (format.exactRate);
    format.aiffRate.assign (reinterpret_cast<const char*> (fields + 8), 10);
    format.bitsAt = chunk.body() + 6;
    format.littleEndian = false;
    // Plain AIFF, whose chunk ends before a compression type, holds integers.
    const auto* type = fields + 18;
    if (chunk.size < 22)
        return comm;
    format.samples = samplesOf (type);
    const bool wide = std::memcmp (type, "fl64", 4) == 0 || std::memcmp (type, "FL64", 4) == 0;
    format.unreadable = wide ? "64-bit floating-point samples of type " + quotedName (type)
                             : juce::String (format.bits) + "-bit samples of type " + quotedName (type);
    return comm;
}

// The reader ends its walk at a version it does not know, which before its format and audio hides them.
void checkVersion (ChunkWalk& walk, const Chunk& fver, bool formatAndAudioFound)
{
    unsigned char version[4];
    walk.readBody (fver, version, 4);
    if (const auto number = walk.number (version, 4);
        number != 0 && number != aifcVersion && !formatAndAudioFound)
        refuseHeader ("has an 'FVER' chunk of version 0x" + juce::String::toHexString (juce::int64 (number)) +
                      ", which no AIFF-C file has, before its audio; the file is damaged");
}

// Where the audio starts: after the chunk's offset to its first sample frame and its block size.
void placeAudio (ChunkWalk& walk, const Chunk& ssnd, PcmLayout& layout)
{
    unsigned char offsetBytes[4];
    walk.readBody (ssnd, offsetBytes, 4);
    const auto offset = walk.number (offsetBytes, 4);
    if (ssnd.size < 8 || offset > ssnd.size - 8)
        refuseHeader ("has an 'SSND' chunk of " + juce::String (ssnd.size) +
                      " bytes whose audio would start " + juce::String (offset) +
                      " bytes into it, past its end; the file is damaged");
    layout.audioStart = ssnd.body() + 8 + juce::int64 (offset);
    layout.audioBytes = ssnd.size - 8 - offset;
}

// A frame count of 0 over audio is a header never finished (a recorder stopped): rendering the nothing it
// claims would pass for success.
void refuseUnfinished (const ChunkWalk& walk, const PcmLayout& layout, juce::uint32 frames)
{
    const auto held = std::min (juce::int64 (layout.audioBytes), walk.fileSize() - layout.audioStart);
    if (frames == 0 && held >= layout.format.bytesPerFrame())
        refuseHeader ("has a 'COMM' chunk that claims no audio, yet its 'SSND' chunk holds " +
                      juce::String (held) + " bytes: its header was never finished; the file is damaged");
}
} // namespace

PcmLayout readAiffLayout (juce::InputStream& file)
{
    // The file is a chunk of its own, "FORM", that holds the others from byte 12 on.
    const auto end = juce::int64 (8 + ChunkWalk (file, 0, false).next()->size);
    ChunkWalk walk (file, 12, false);
    std::optional<Chunk> commChunk, ssnd, fver;
    Comm comm;
    PcmLayout layout;
    while (const auto chunk = walk.next())
    {
        if (chunk->is ("COMM"))
        {
            keepOnce (commChunk, *chunk, "descriptions of its audio");
            comm = readComm (walk, *chunk);
        }
        else if (chunk->is ("SSND"))
        {
            keepOnce (ssnd, *chunk, "sets of audio");
            placeAudio (walk, *chunk, layout);
        }
        // After the audio the walk ends where the reader's does.
        else if (ssnd &&
                 (chunk->at >= end || !walk.fits (*chunk) || (fver && commChunk && !knownToReader (*chunk))))
            break;
        // Before it, a chunk that runs past the end hides where the audio starts.
        else if (!walk.fits (*chunk))
            refuseRunningPastEnd (*chunk);
        else if (chunk->is ("FVER"))
        {
            fver = chunk;
            checkVersion (walk, *chunk, commChunk && ssnd);
        }
    }
    if (!commChunk)
        refuseHeader ("has no 'COMM' chunk, which describes the audio; the file is cut off or damaged");
    if (!ssnd)
        refuseHeader ("has no 'SSND' chunk, so no audio; the file is cut off or damaged");

    layout.format = comm.format;
    const auto bytesPerFrame = layout.format.bytesPerFrame();
    if (bytesPerFrame == 0)
        return layout;
    refuseUnfinished (walk, layout, comm.frames);
    layout.claimedFrames = comm.frames;
    return layout;
}
