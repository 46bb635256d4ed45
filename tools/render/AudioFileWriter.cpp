#include "AudioFileWriter.h"

#include "RenderError.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <sndfile.h>

struct WrittenStream
{
    juce::OutputStream& out;
    juce::int64& extent;  // the end of the furthest byte written
    bool failed = false;  // a write or a seek did not work
    std::string aiffRate; // for AIFF: the 80-bit rate its header is to give; empty for other formats
};

namespace
{

// libsndfile's view of the caller's stream: it writes, and seeks back to finish the header; it reads
// nothing of a file it writes.
sf_count_t lengthOf (void* data)
{
    auto* stream = static_cast<WrittenStream*> (data);
    return std::max (stream->extent, stream->out.getPosition());
}

sf_count_t seekTo (sf_count_t offset, int whence, void* data)
{
    auto* stream = static_cast<WrittenStream*> (data);
    const auto base = whence == SEEK_CUR   ? stream->out.getPosition()
                      : whence == SEEK_END ? lengthOf (data)
                                           : 0;
    if (stream->out.setPosition (base + offset))
        return stream->out.getPosition();
    stream->failed = true;
    return -1;
}

sf_count_t readNothing (void*, sf_count_t, void*)
{
    return 0;
}

// An 80-bit extended number (IEEE 754 double extended, big-endian), as an AIFF COMM chunk gives its rate.
std::string extended (double value)
{
    int exponent = 0;
    const auto fraction = std::frexp (value, &exponent);
    const auto biased = juce::uint16 (16382 + exponent);
    const auto mantissa = juce::uint64 (std::ldexp (fraction, 64));
    std::string bytes (10, '\0');
    bytes[0] = char (biased >> 8);
    bytes[1] = char (biased & 0xff);
    for (int i = 0; i < 8; ++i)
        bytes[size_t (2 + i)] = char ((mantissa >> (56 - 8 * i)) & 0xff);
    return bytes;
}

// libsndfile writes an AIFF header (at the start, and again as it closes the file) in one piece, with the
// whole rate it was given: the exact one takes its place in the COMM chunk (after its name and size, the
// channels in 2 bytes, frames in 4 and sample size in 2, then the rate).
std::string withRate (const void* bytes, sf_count_t count, const std::string& rate)
{
    std::string header (static_cast<const char*> (bytes), size_t (count));
    const auto comm = header.find ("COMM");
    if (header.compare (0, 4, "FORM") == 0 && comm != std::string::npos && comm + 16 + 10 <= header.size())
        header.replace (comm + 16, 10, rate);
    return header;
}

sf_count_t writeTo (const void* bytes, sf_count_t count, void* data)
{
    auto* stream = static_cast<WrittenStream*> (data);
    std::string header;
    if (!stream->aiffRate.empty() && stream->out.getPosition() == 0)
    {
        header = withRate (bytes, count, stream->aiffRate);
        bytes = header.data();
    }
    if (!stream->out.write (bytes, size_t (count)))
    {
        stream->failed = true;
        return 0;
    }
    stream->extent = std::max (stream->extent, stream->out.getPosition());
    return count;
}

sf_count_t positionOf (void* data)
{
    return static_cast<WrittenStream*> (data)->out.getPosition();
}
} // namespace

OutputFormat OutputFormat::forFile (const juce::File& file)
{
    const auto extension = file.getFileExtension().toLowerCase();
    if (extension == ".wav")
        return {SF_FORMAT_WAV | SF_FORMAT_FLOAT, "WAV file", true};
    if (extension == ".aif" || extension == ".aiff")
        return {SF_FORMAT_AIFF | SF_FORMAT_PCM_24, "AIFF file", false, false};
    if (extension == ".flac")
        return {SF_FORMAT_FLAC | SF_FORMAT_PCM_24, "FLAC file", false};
    return {};
}

juce::String OutputFormat::whyNotAt (double rate) const
{
    switch (format & SF_FORMAT_TYPEMASK)
    {
        case SF_FORMAT_WAV:
            // libsndfile, which writes a rate whose bytes per second a format chunk cannot give, takes a
            // rate as a C int.
            if (rate > INT_MAX)
                return "this tool writes a WAV file at rates up to " + juce::String (INT_MAX) +
                       " Hz; an .aiff output takes it";
            return {};
        case SF_FORMAT_FLAC:
            // FLAC holds any whole rate up to 1048575 Hz, but libsndfile has libFLAC write the streamable
            // subset, which every player reads: a rate that each frame header names, in whole hertz up to
            // 65535, above that in tens of hertz, and none above 655350 Hz.
            if (rate > 655350 || (rate >= 65536 && std::fmod (rate, 10.0) != 0))
                return "this tool writes FLAC's streamable subset, which holds a rate above 65535 Hz only in "
                       "steps of 10 Hz, and none above 655350 Hz; a .wav output takes it";
            return {};
        default:
            return {};
    }
}

AudioFileWriter::AudioFileWriter (juce::OutputStream& out, const OutputFormat& format, double sampleRate,
                                  int channels, juce::int64 frames, const std::string& aiffRate)
    : stream (std::make_unique<WrittenStream> (WrittenStream{out, extent, false, {}})),
      clips (!format.floatingPoint)
{
    // libsndfile writes float WAV with a 16-byte format chunk, which sox takes for one cut short ("wave
    // header missing extended part of fmt chunk"), and its extensible one (which its RF64 has) makes sox say
    // the same; this tool writes the 18 bytes of WAVE_FORMAT_IEEE_FLOAT with an extension of none itself. A
    // WAV file's sizes end at 4 GB: audio that needs more is written as RF64, its 64-bit successor, with the
    // same format chunk.
    constexpr juce::int64 wavLimit = (juce::int64 (1) << 32) - (juce::int64 (1) << 20);
    const bool wav = (format.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV;
    const bool aiff = (format.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_AIFF;
    const bool rateHeld = format.whyNotAt (sampleRate).isEmpty() &&
                          (!format.wholeRatesOnly || sampleRate == std::floor (sampleRate)) && sampleRate > 0;
    if (wav && rateHeld && sampleRate <= 0xffffffff / (4.0 * channels))
    {
        floatWav =
            WavShape{juce::uint32 (sampleRate), juce::uint32 (channels), frames * channels * 4 > wavLimit};
        if (!writeWavHeader (0))
            stream->failed = true;
        return;
    }
    // AIFF and FLAC, and a WAV rate whose bytes per second the format chunk cannot give (libsndfile's RF64
    // takes it), are written by libsndfile.
    static SF_VIRTUAL_IO calls{lengthOf, seekTo, readNothing, writeTo, positionOf};
    SF_INFO info = {};
    // An AIFF file's header is given the exact rate as libsndfile writes it (withRate).
    if (rateHeld)
        info.samplerate =
            int (aiff ? std::clamp (std::round (sampleRate), 1.0, double (INT_MAX)) : sampleRate);
    info.channels = channels;
    info.format = wav ? SF_FORMAT_RF64 | SF_FORMAT_FLOAT : format.format;
    if (aiff)
        stream->aiffRate = aiffRate.size() == 10 ? aiffRate : extended (sampleRate);
    if (rateHeld && sf_format_check (&info))
        sound = sf_open_virtual (&calls, SFM_WRITE, &info, stream.get());
    if (sound == nullptr)
        fail ("cannot write a " + format.name + " at " + hertz (sampleRate) + " with " +
              juce::String (channels) + (channels == 1 ? " channel" : " channels"));
    // Beyond full scale, integers clip instead of wrapping round.
    sf_command (sound, SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

AudioFileWriter::~AudioFileWriter()
{
    (void)finish();
}

// WAV: RIFF, "fmt ", "fact" (the frames) and "data", each with its 32-bit size. RF64 (EBU Tech 3306): the
// 64-bit sizes of the RIFF and data chunks and the frame count in a "ds64" chunk that comes first, their
// 32-bit fields 0xFFFFFFFF, and no "fact" chunk (ds64 holds its count), as libsndfile writes RF64.
bool AudioFileWriter::writeWavHeader (juce::uint64 frames)
{
    const auto& shape = *floatWav;
    const auto dataBytes = frames * shape.channels * 4;
    juce::MemoryOutputStream header;
    if (shape.rf64)
    {
        header.write ("RF64", 4);
        header.writeInt (-1);
        header.write ("WAVEds64", 8);
        header.writeInt (28);
        header.writeInt64 (juce::int64 (4 + 36 + 26 + 8 + dataBytes));
        header.writeInt64 (juce::int64 (dataBytes));
        header.writeInt64 (juce::int64 (frames));
        header.writeInt (0); // no table of other chunks' sizes
    }
    else
    {
        header.write ("RIFF", 4);
        header.writeInt (int (juce::uint32 (4 + 26 + 12 + 8 + dataBytes)));
        header.write ("WAVE", 4);
    }
    header.write ("fmt ", 4);
    header.writeInt (18);
    header.writeShort (3); // WAVE_FORMAT_IEEE_FLOAT
    header.writeShort (short (shape.channels));
    header.writeInt (int (shape.rate));
    header.writeInt (int (shape.rate * shape.channels * 4));
    header.writeShort (short (shape.channels * 4));
    header.writeShort (32);
    header.writeShort (0); // no extension
    if (!shape.rf64)
    {
        header.write ("fact", 4);
        header.writeInt (4);
        header.writeInt (int (juce::uint32 (frames)));
    }
    header.write ("data", 4);
    header.writeInt (shape.rf64 ? -1 : int (juce::uint32 (dataBytes)));
    return stream->out.write (header.getData(), header.getDataSize());
}

bool AudioFileWriter::write (const juce::AudioBuffer<float>& audio, int start, int count)
{
    if (sound == nullptr && !floatWav)
        return false;
    const auto channels = size_t (audio.getNumChannels());
    interleaved.resize (size_t (count) * channels);
    for (size_t c = 0; c < channels; ++c)
    {
        const auto* in = audio.getReadPointer (int (c), start);
        for (size_t i = 0; i < size_t (count); ++i)
        {
            interleaved[i * channels + c] = in[i];
            if (clips && !(std::abs (in[i]) <= 1.0f))
                ++clipped;
        }
    }
    if (!floatWav)
        return sf_writef_float (sound, interleaved.data(), count) == count && !stream->failed;
    for (auto& sample : interleaved)
    {
        juce::uint32 bits;
        std::memcpy (&bits, &sample, 4);
        bits = juce::ByteOrder::swapIfBigEndian (bits);
        std::memcpy (&sample, &bits, 4);
    }
    floatWav->frames += juce::uint64 (count);
    if (!stream->out.write (interleaved.data(), interleaved.size() * 4))
        stream->failed = true;
    return !stream->failed;
}

bool AudioFileWriter::finish()
{
    if (finished)
        return *finished;
    bool closed = true;
    if (sound != nullptr)
        closed = sf_close (sound) == 0;
    sound = nullptr;
    // The sizes of what was written, in place of the header's zeros, and the stream back at its end.
    if (floatWav)
    {
        const auto end = stream->out.getPosition();
        closed =
            stream->out.setPosition (0) && writeWavHeader (floatWav->frames) && stream->out.setPosition (end);
    }
    finished = closed && !stream->failed;
    return *finished;
}
