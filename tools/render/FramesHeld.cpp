#include "FramesHeld.h"

#include <FLAC/stream_decoder.h>

namespace
{
// What a FLAC file's frames decode to, and what the stream information before them claims.
struct FlacStream
{
    juce::int64 frames = 0; // samples per channel
    bool hasInfo = false, hasFrame = false;
    unsigned infoChannels = 0, infoRate = 0, infoBits = 0;
    unsigned frameChannels = 0, frameRate = 0, frameBits = 0; // of the first frame
};

// libFLAC, which JUCE's reader uses as well, finds the stream however it lies in the file (after junk, after
// any number of ID3 tags), so the count is of the very frames that the reader delivers; the length that the
// stream information claims plays no part.
std::optional<FlacStream> readFlacStream (const juce::File& file)
{
    std::unique_ptr<FLAC__StreamDecoder, decltype (&FLAC__stream_decoder_delete)> decoder (
        FLAC__stream_decoder_new(), &FLAC__stream_decoder_delete);
    if (decoder == nullptr)
        return std::nullopt;

    FlacStream stream;
    const auto count =
        [] (const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const*, void* data)
    {
        auto& found = *static_cast<FlacStream*> (data);
        if (!found.hasFrame)
        {
            found.hasFrame = true;
            found.frameChannels = frame->header.channels;
            found.frameRate = frame->header.sample_rate;
            found.frameBits = frame->header.bits_per_sample;
        }
        found.frames += frame->header.blocksize;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    };
    const auto info = [] (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* data)
    {
        auto& found = *static_cast<FlacStream*> (data);
        if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO || found.hasInfo)
            return;
        found.hasInfo = true;
        found.infoChannels = metadata->data.stream_info.channels;
        found.infoRate = metadata->data.stream_info.sample_rate;
        found.infoBits = metadata->data.stream_info.bits_per_sample;
    };
    const auto ignore = [] (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {};
    if (FLAC__stream_decoder_init_file (decoder.get(), file.getFullPathName().toRawUTF8(), count, info,
                                        ignore, &stream) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        return std::nullopt;
    FLAC__stream_decoder_process_until_end_of_stream (decoder.get());
    FLAC__stream_decoder_finish (decoder.get());
    return stream;
}

juce::String describeAudio (unsigned channels, unsigned bits, unsigned rate)
{
    return juce::String (channels) + (channels == 1 ? " channel" : " channels") + " of " +
           juce::String (bits) + " bits at " + juce::String (rate) + " Hz";
}

} // namespace

std::optional<FramesHeld> framesToRender (const juce::File& file, const juce::AudioFormatReader& reader)
{
    const auto stream = readFlacStream (file);
    if (!stream)
        return std::nullopt;
    FramesHeld held{std::min (reader.lengthInSamples, stream->frames), {}};
    // Every frame of a FLAC stream has the channels, sample size and rate of its stream information, so a
    // first frame that differs shows stream information that is not the stream's (a stray "fLaC" in junk
    // before it, or damage).
    if (stream->hasInfo && stream->hasFrame &&
        (stream->frameChannels != stream->infoChannels || stream->frameBits != stream->infoBits ||
         stream->frameRate != stream->infoRate))
        held.damage = "has FLAC stream information (" +
                      describeAudio (stream->infoChannels, stream->infoBits, stream->infoRate) +
                      ") that does not match its audio (" +
                      describeAudio (stream->frameChannels, stream->frameBits, stream->frameRate) +
                      "); the file is damaged";
    return held;
}
