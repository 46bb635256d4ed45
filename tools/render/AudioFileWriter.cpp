#include "AudioFileWriter.h"

#include "RenderError.h"

#include <sndfile.h>

struct WrittenStream
{
    juce::OutputStream& out;
    juce::int64& extent; // the end of the furthest byte written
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
    return stream->out.setPosition (base + offset) ? stream->out.getPosition() : -1;
}

sf_count_t readNothing (void*, sf_count_t, void*)
{
    return 0;
}

sf_count_t writeTo (const void* bytes, sf_count_t count, void* data)
{
    auto* stream = static_cast<WrittenStream*> (data);
    if (!stream->out.write (bytes, size_t (count)))
        return 0;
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
    // RF64 that stays a plain WAV file (with the extensible format chunk) until it passes 4 GB.
    if (extension == ".wav")
        return {SF_FORMAT_RF64 | SF_FORMAT_FLOAT, "WAV file", true};
    if (extension == ".aif" || extension == ".aiff")
        return {SF_FORMAT_AIFF | SF_FORMAT_PCM_24, "AIFF file", false};
    if (extension == ".flac")
        return {SF_FORMAT_FLAC | SF_FORMAT_PCM_24, "FLAC file", false};
    return {};
}

AudioFileWriter::AudioFileWriter (juce::OutputStream& out, const OutputFormat& format, double sampleRate,
                                  int channels)
    : stream (std::make_unique<WrittenStream> (WrittenStream{out, extent})), clips (!format.floatingPoint)
{
    static SF_VIRTUAL_IO calls{lengthOf, seekTo, readNothing, writeTo, positionOf};
    SF_INFO info = {};
    info.samplerate = int (sampleRate);
    info.channels = channels;
    info.format = format.format;
    if (double (info.samplerate) == sampleRate && sf_format_check (&info))
        sound = sf_open_virtual (&calls, SFM_WRITE, &info, stream.get());
    if (sound == nullptr)
        fail ("cannot write a " + format.name + " at " + juce::String (sampleRate) + " Hz with " +
              juce::String (channels) + " channels");
    sf_command (sound, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
    // Beyond full scale, integers clip instead of wrapping round.
    sf_command (sound, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    // The format and audio chunks alone, as before.
    sf_command (sound, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
}

AudioFileWriter::~AudioFileWriter()
{
    finish();
}

bool AudioFileWriter::write (const juce::AudioBuffer<float>& audio, int start, int count)
{
    if (sound == nullptr)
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
    return sf_writef_float (sound, interleaved.data(), count) == count;
}

void AudioFileWriter::finish()
{
    if (sound != nullptr)
        sf_close (sound);
    sound = nullptr;
}
