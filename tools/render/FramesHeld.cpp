#include "FramesHeld.h"

#include <FLAC/stream_decoder.h>

#include <cstring>

namespace
{
// Samples per channel that a FLAC file's frames decode to. libFLAC, which JUCE's reader uses as well,
// finds the stream however it lies in the file (after junk, after any number of ID3 tags), so the count
// is of the very frames that the reader delivers; the length that the stream information claims plays no
// part.
std::optional<juce::int64> flacFramesHeld (const juce::File& file)
{
    std::unique_ptr<FLAC__StreamDecoder, decltype (&FLAC__stream_decoder_delete)> decoder (
        FLAC__stream_decoder_new(), &FLAC__stream_decoder_delete);
    if (decoder == nullptr)
        return std::nullopt;

    FLAC__uint64 frames = 0;
    const auto count =
        [] (const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const*, void* total)
    {
        *static_cast<FLAC__uint64*> (total) += frame->header.blocksize;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    };
    const auto ignore = [] (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {};
    if (FLAC__stream_decoder_init_file (decoder.get(), file.getFullPathName().toRawUTF8(), count, nullptr,
                                        ignore, &frames) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        return std::nullopt;
    FLAC__stream_decoder_process_until_end_of_stream (decoder.get());
    FLAC__stream_decoder_finish (decoder.get());
    return static_cast<juce::int64> (frames);
}

// Sample frames that the data of an uncompressed WAV or AIFF file really holds, from its chunk layout and
// the file's size; nothing for a layout this does not follow.
std::optional<juce::int64> pcmFramesHeld (const juce::File& file, juce::int64 bytesPerFrame)
{
    juce::FileInputStream in (file);
    char form[4];
    if (bytesPerFrame <= 0 || !in.openedOk() || in.read (form, 4) != 4)
        return std::nullopt;
    const bool wav = std::memcmp (form, "RIFF", 4) == 0 || std::memcmp (form, "RF64", 4) == 0;
    if (!wav && std::memcmp (form, "FORM", 4) != 0)
        return std::nullopt;
    in.skipNextBytes (8); // size and form type

    const juce::int64 fileSize = file.getSize();
    char id[4];
    while (in.read (id, 4) == 4)
    {
        const juce::int64 size = static_cast<juce::uint32> (wav ? in.readInt() : in.readIntBigEndian());
        const juce::int64 start = in.getPosition();
        if (wav && std::memcmp (id, "data", 4) == 0)
            return std::max<juce::int64> (std::min (size, fileSize - start), 0) / bytesPerFrame;
        if (!wav && std::memcmp (id, "SSND", 4) == 0)
        {
            const juce::int64 dataStart = start + 8 + static_cast<juce::uint32> (in.readIntBigEndian());
            return std::max<juce::int64> (std::min (size - 8, fileSize - dataStart), 0) / bytesPerFrame;
        }
        if (!in.setPosition (start + size + (size & 1)))
            return std::nullopt;
    }
    return std::nullopt;
}
} // namespace

std::optional<juce::int64> framesToRender (const juce::File& file, const juce::AudioFormatReader& reader)
{
    if (reader.getFormatName() == "FLAC file")
    {
        const auto held = flacFramesHeld (file);
        if (!held)
            return std::nullopt;
        return std::min (reader.lengthInSamples, *held);
    }
    const juce::int64 bytesPerFrame = juce::int64 (reader.numChannels) * (reader.bitsPerSample / 8);
    const auto held = pcmFramesHeld (file, bytesPerFrame);
    // An unfamiliar layout: the file's size still bounds what it can hold.
    const auto bound = held ? *held : bytesPerFrame > 0 ? file.getSize() / bytesPerFrame : 0;
    return std::min (reader.lengthInSamples, bound);
}
