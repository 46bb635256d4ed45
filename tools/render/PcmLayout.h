#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <string>

// Far beyond any file, and far enough from the largest 64-bit number that no sum with a file position
// overflows.
constexpr juce::uint64 largestSize = juce::uint64 (1) << 62;

// What the format chunk ("fmt " or "COMM") of a WAV or AIFF file says about its samples.
struct PcmFormat
{
    enum class Samples
    {
        integer,
        floatingPoint,
        unreadable // by this tool (compressed, or a code it does not know)
    };

    unsigned channels = 0;
    double rate = 0.0;                  // in Hz, as the chunk gives it (AIFF: any 80-bit number, NaN too)
    std::string aiffRate;               // AIFF: the rate's 10 bytes as they are, which a double may not hold
    long double exactRate = 0.0L;       // the rate as given, which `rate` may round (AIFF: 44159.99... Hz)
    unsigned bits = 0;                  // the sample size the chunk gives
    unsigned validBits = 0;             // WAVE_FORMAT_EXTENSIBLE's; 0 where the chunk gives none
    std::optional<unsigned> blockAlign; // bytes per frame, where the chunk gives them (WAV)
    Samples samples = Samples::integer;
    juce::String unreadable;  // for unreadable samples: what they are, as the rest of "holds ..."
    juce::int64 bitsAt = -1;  // where the sample size lies, two bytes in the byte order of the chunk's fields
    bool littleEndian = true; // that order: RIFF's, or AIFF's most significant byte first

    // Bytes per frame as the samples are stored: each in a whole number of bytes.
    juce::int64 bytesPerFrame() const { return juce::int64 (channels) * ((bits + 7) / 8); }
};

// What the chunks of a WAV (RIFF or RF64) or AIFF (AIFF-C) file say about their audio, each said once.
struct PcmLayout
{
    PcmFormat format;
    juce::int64 audioStart = 0;    // where the first sample lies
    juce::uint64 audioBytes = 0;   // how many bytes of audio the audio chunk gives
    juce::int64 claimedFrames = 0; // samples per channel, as the header claims them
    juce::int64 formatChunkAt = 0; // where the format chunk's header lies
    juce::uint64 formatChunkSize = 0;
};

// Each walks the chunks of a file of its kind, as the readers of that kind (JUCE's, libsndfile, other
// software's) may, and throws a HeaderRefusal (ChunkWalk.h) for a file whose chunks say two things or hide
// its audio from one of them.
PcmLayout readRiffLayout (juce::InputStream& file, bool rf64);
PcmLayout readAiffLayout (juce::InputStream& file);
