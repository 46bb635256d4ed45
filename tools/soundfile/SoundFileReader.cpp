/*
 * Opens audio files through libsndfile, either by path or through a virtual stream that joins
 * in-memory bytes and byte ranges of the file. Both ways end in adopt, which copies the stream's
 * rate, channels, frames and format and turns on normalised float reads. A reader opened as a view
 * also owns its View, which libsndfile's callbacks read through. read decodes interleaved frames
 * and splits them by channel. The naming methods turn the format code into English, and the error
 * texts map libsndfile's public codes to this project's wording.
 */
#include "SoundFileReader.h"

#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

// The stream that libsndfile sees is the pieces laid end to end. length is the sum of their sizes,
// and position is the current byte offset in it.
struct SoundFileReader::View
{
    int descriptor = -1;
    std::vector<Piece> pieces;
    sf_count_t position = 0, length = 0;

    ~View()
    {
        if (descriptor >= 0)
            ::close (descriptor);
    }

    // start is the current piece's offset in the stream, and from is the read position within that
    // piece. Example: with a 44-byte header then a 1000-byte range, reading 10 at position 40
    // copies 4 header bytes, then preads 6 bytes at the range's fileAt. A failed or short pread
    // stops the walk, and position only advances by what was read.
    sf_count_t read (char* into, sf_count_t count)
    {
        sf_count_t done = 0, start = 0;
        for (const auto& piece : pieces)
        {
            const auto size =
                piece.bytes.empty() ? sf_count_t (piece.fileBytes) : sf_count_t (piece.bytes.size());
            const auto from = position + done - start;
            if (from >= 0 && from < size && done < count)
            {
                const auto wanted = std::min (size - from, count - done);
                if (piece.bytes.empty())
                {
                    const auto got = ::pread (descriptor, into + done, size_t (wanted), piece.fileAt + from);
                    if (got <= 0)
                        break;
                    done += got;
                    if (got < wanted)
                        break;
                }
                else
                {
                    std::memcpy (into + done, piece.bytes.data() + from, size_t (wanted));
                    done += wanted;
                }
            }
            start += size;
        }
        position += done;
        return done;
    }

    // Turns libsndfile's user-data pointer back into the View handed to sf_open_virtual.
    static View& of (void* data) { return *static_cast<View*> (data); }
};

namespace
{
// libsndfile's name for an encoding ("U-Law", "IMA ADPCM"); the code in hexadecimal where it has none.
juce::String nameOf (int code, const char* otherwise)
{
    SF_FORMAT_INFO info = {};
    info.format = code;
    // Asks libsndfile for the name of an encoding without any open file.
    if (sf_command (nullptr, SFC_GET_FORMAT_INFO, &info, sizeof (info)) == 0 && info.name != nullptr)
        return info.name;
    return otherwise + juce::String::toHexString (code);
}

// Why libsndfile could not open a file, in this project's words: its own texts for the rest of its codes are
// internal ("SF_INFO struct incomplete") and tell a user nothing.
juce::String whyNotOpened()
{
    // With no handle, sf_error reports the last failed open.
    switch (sf_error (nullptr))
    {
        case SF_ERR_UNRECOGNISED_FORMAT:
            return "libsndfile does not recognise its format";
        case SF_ERR_SYSTEM:
            return "it cannot be read";
        case SF_ERR_MALFORMED_FILE:
            return "libsndfile finds it malformed";
        case SF_ERR_UNSUPPORTED_ENCODING:
            return "libsndfile cannot decode its encoding";
        default:
            return "libsndfile cannot decode it";
    }
}
} // namespace

SoundFileReader::~SoundFileReader()
{
    if (sound != nullptr)
        sf_close (sound);
}

std::unique_ptr<SoundFileReader> SoundFileReader::open (const juce::File& file, juce::String& whyNot)
{
    // Zeroed, as libsndfile expects for reading a file that is not raw audio; the open fills it
    // in.
    SF_INFO info = {};
    auto* sound = sf_open (file.getFullPathName().toRawUTF8(), SFM_READ, &info);
    if (sound == nullptr)
    {
        whyNot = whyNotOpened();
        return nullptr;
    }
    return adopt (sound, info);
}

std::unique_ptr<SoundFileReader> SoundFileReader::adopt (sf_private_tag* sound, const SF_INFO& info)
{
    // Built with new because the constructor is private.
    std::unique_ptr<SoundFileReader> reader (new SoundFileReader());
    reader->sound = sound;
    reader->rate = info.samplerate;
    reader->channelCount = info.channels;
    reader->frameCount = info.frames;
    reader->formatCode = info.format;
    // Integers decoded as floats are scaled to -1 to 1 by their full scale (2^(bits - 1)), as JUCE and the
    // plug-in's hosts scale them.
    sf_command (sound, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
    return reader;
}

std::unique_ptr<SoundFileReader> SoundFileReader::open (const juce::File& file, juce::String& whyNot,
                                                        std::vector<Piece> pieces)
{
    auto view = std::make_unique<View>();
    // O_CLOEXEC keeps the descriptor from passing to any child process.
    view->descriptor = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    if (view->descriptor < 0)
    {
        whyNot = "cannot be opened";
        return nullptr;
    }
    for (const auto& piece : pieces)
        view->length += piece.bytes.empty() ? sf_count_t (piece.fileBytes) : sf_count_t (piece.bytes.size());
    view->pieces = std::move (pieces);

    // One static table of captureless callbacks serves every reader, since each call reaches its
    // own View through the data pointer. The write callback writes nothing, because the stream is
    // opened read-only.
    static SF_VIRTUAL_IO calls{
        [] (void* data) { return View::of (data).length; },
        [] (sf_count_t offset, int whence, void* data)
        {
            auto& v = View::of (data);
            // Any whence other than SEEK_CUR or SEEK_END counts from the start. A position outside
            // 0..length is kept, and reads from it return nothing.
            v.position = (whence == SEEK_CUR ? v.position : whence == SEEK_END ? v.length : 0) + offset;
            return v.position;
        },
        [] (void* into, sf_count_t count, void* data)
        { return View::of (data).read (static_cast<char*> (into), count); },
        [] (const void*, sf_count_t, void*) -> sf_count_t { return 0; },
        [] (void* data) { return View::of (data).position; }};
    SF_INFO info = {};
    auto* sound = sf_open_virtual (&calls, SFM_READ, &info, view.get());
    // On failure the View is destroyed here and its destructor closes the descriptor.
    if (sound == nullptr)
    {
        whyNot = whyNotOpened();
        return nullptr;
    }
    auto reader = adopt (sound, info);
    // The View moves into the reader, so it outlives the handle: the destructor body closes the
    // handle before members such as the View are destroyed.
    reader->view = std::move (view);
    return reader;
}

juce::String SoundFileReader::containerName() const
{
    // Only the major type is tested, so WAVEX is reported as WAV.
    switch (formatCode & SF_FORMAT_TYPEMASK)
    {
        case SF_FORMAT_WAV:
        case SF_FORMAT_WAVEX:
            return "WAV";
        case SF_FORMAT_RF64:
            return "RF64";
        case SF_FORMAT_AIFF:
            return "AIFF";
        case SF_FORMAT_FLAC:
            return "FLAC";
        default:
            break;
    }
    return {};
}

juce::String SoundFileReader::describedFormat() const
{
    // libsndfile's own names ("OGG (OGG Container format)") are not English for a sentence.
    switch (formatCode & SF_FORMAT_TYPEMASK)
    {
        case SF_FORMAT_OGG:
            switch (formatCode & SF_FORMAT_SUBMASK)
            {
                case SF_FORMAT_VORBIS:
                    return "an Ogg Vorbis file";
                case SF_FORMAT_OPUS:
                    return "an Ogg Opus file";
                default:
                    return "an Ogg file";
            }
        case SF_FORMAT_MPEG:
            return "an MPEG audio file (MP1, MP2 or MP3)";
        case SF_FORMAT_AU:
            return "a Sun/NeXT AU file";
        case SF_FORMAT_W64:
            return "a Sony Wave64 (W64) file";
        case SF_FORMAT_CAF:
            return "a Core Audio Format (CAF) file";
        case SF_FORMAT_SD2:
            return "a Sound Designer II file";
        case SF_FORMAT_PAF:
            return "an Ensoniq PARIS (PAF) file";
        case SF_FORMAT_SVX:
            return "an Amiga IFF/8SVX file";
        case SF_FORMAT_NIST:
            return "a NIST SPHERE file";
        case SF_FORMAT_VOC:
            return "a Creative Voice (VOC) file";
        case SF_FORMAT_IRCAM:
            return "a Berkeley/IRCAM/CARL sound file";
        case SF_FORMAT_MAT4:
        case SF_FORMAT_MAT5:
            return "a MATLAB file";
        case SF_FORMAT_PVF:
            return "a Portable Voice Format (PVF) file";
        case SF_FORMAT_XI:
            return "a FastTracker 2 instrument (XI) file";
        case SF_FORMAT_HTK:
            return "an HTK file";
        case SF_FORMAT_SDS:
            return "a MIDI Sample Dump Standard (SDS) file";
        case SF_FORMAT_AVR:
            return "an Audio Visual Research (AVR) file";
        case SF_FORMAT_WVE:
            return "a Psion WVE file";
        case SF_FORMAT_MPC2K:
            return "an Akai MPC 2000 file";
        default:
            break;
    }
    const auto container = containerName();
    // "an" goes only before AIFF. A type with no name here gives its hexadecimal code.
    return container.isNotEmpty() ? (container == "AIFF" ? "an " : "a ") + container + " file"
                                  : "a file of libsndfile's format 0x" +
                                        juce::String::toHexString (formatCode & SF_FORMAT_TYPEMASK);
}

juce::String SoundFileReader::samplesName() const
{
    switch (formatCode & SF_FORMAT_SUBMASK)
    {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
            return "8-bit integer";
        case SF_FORMAT_PCM_16:
            return "16-bit integer";
        case SF_FORMAT_PCM_24:
            return "24-bit integer";
        case SF_FORMAT_PCM_32:
            return "32-bit integer";
        case SF_FORMAT_FLOAT:
            return "32-bit floating-point";
        case SF_FORMAT_DOUBLE:
            return "64-bit floating-point";
        default:
            break;
    }
    return nameOf (formatCode & SF_FORMAT_SUBMASK, "encoding 0x");
}

int SoundFileReader::read (juce::AudioBuffer<float>& into, int start, int count)
{
    // The buffer grows to count times channels and is kept between reads. into must hold start +
    // count samples in each channel it has.
    interleaved.resize (size_t (count) * size_t (channelCount));
    // The count is in frames, not samples.
    const auto got = int (sf_readf_float (sound, interleaved.data(), count));
    // Channels beyond into's are dropped, and into's channels beyond the file's are left as they
    // were.
    for (int c = 0; c < std::min (channelCount, into.getNumChannels()); ++c)
    {
        auto* out = into.getWritePointer (c, start);
        for (int i = 0; i < got; ++i)
            out[i] = interleaved[size_t (i) * size_t (channelCount) + size_t (c)];
    }
    framesRead += got;
    return got;
}

juce::String SoundFileReader::error() const
{
    // As when opening: libsndfile's texts beyond its public codes are internal.
    switch (sf_error (sound))
    {
        case SF_ERR_NO_ERROR:
            return {};
        case SF_ERR_SYSTEM:
            return "a read from the file failed";
        default:
            return "libsndfile cannot decode it there";
    }
}

juce::AudioBuffer<float> SoundFileReader::readWhole (const juce::File& file, double* sampleRate)
{
    juce::String whyNot;
    const auto reader = open (file, whyNot);
    // No frames, or more than an int can count, cannot fill a JUCE buffer.
    if (reader == nullptr || reader->frames() <= 0 || reader->frames() > std::numeric_limits<int>::max())
        return {};
    juce::AudioBuffer<float> audio (reader->channels(), int (reader->frames()));
    // A short read or a decoder error after it gives an empty buffer. The sample rate is written
    // only on success.
    if (reader->read (audio, 0, audio.getNumSamples()) != audio.getNumSamples() ||
        reader->error().isNotEmpty())
        return {};
    if (sampleRate != nullptr)
        *sampleRate = reader->sampleRate();
    return audio;
}
