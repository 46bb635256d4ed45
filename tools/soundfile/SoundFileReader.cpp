#include "SoundFileReader.h"

#include <sndfile.h>

namespace
{
// libsndfile's name for a container or an encoding; the code in hexadecimal where it has none.
juce::String nameOf (int code, const char* otherwise)
{
    SF_FORMAT_INFO info = {};
    info.format = code;
    if (sf_command (nullptr, SFC_GET_FORMAT_INFO, &info, sizeof (info)) == 0 && info.name != nullptr)
        return info.name;
    return otherwise + juce::String::toHexString (code);
}
} // namespace

SoundFileReader::~SoundFileReader()
{
    if (sound != nullptr)
        sf_close (sound);
}

std::unique_ptr<SoundFileReader> SoundFileReader::open (const juce::File& file, juce::String& whyNot)
{
    SF_INFO info = {};
    auto* sound = sf_open (file.getFullPathName().toRawUTF8(), SFM_READ, &info);
    if (sound == nullptr)
    {
        whyNot = sf_strerror (nullptr);
        return nullptr;
    }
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

juce::String SoundFileReader::containerName() const
{
    switch (formatCode & SF_FORMAT_TYPEMASK)
    {
        case SF_FORMAT_WAV:
            return "WAV";
        case SF_FORMAT_RF64:
            return "RF64";
        case SF_FORMAT_WAVEX:
            return "WAV";
        case SF_FORMAT_AIFF:
            return "AIFF";
        case SF_FORMAT_FLAC:
            return "FLAC";
        default:
            break;
    }
    return nameOf (formatCode & SF_FORMAT_TYPEMASK, "file of format 0x");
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
    interleaved.resize (size_t (count) * size_t (channelCount));
    const auto got = int (sf_readf_float (sound, interleaved.data(), count));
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
    return sf_error (sound) == SF_ERR_NO_ERROR ? juce::String() : juce::String (sf_strerror (sound));
}

juce::AudioBuffer<float> SoundFileReader::readWhole (const juce::File& file, double* sampleRate)
{
    juce::String whyNot;
    const auto reader = open (file, whyNot);
    if (reader == nullptr || reader->frames() <= 0 || reader->frames() > std::numeric_limits<int>::max())
        return {};
    juce::AudioBuffer<float> audio (reader->channels(), int (reader->frames()));
    if (reader->read (audio, 0, audio.getNumSamples()) != audio.getNumSamples() ||
        reader->error().isNotEmpty())
        return {};
    if (sampleRate != nullptr)
        *sampleRate = reader->sampleRate();
    return audio;
}
