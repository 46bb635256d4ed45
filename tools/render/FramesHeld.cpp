#include "FramesHeld.h"

#include <FLAC/stream_decoder.h>

#include <cstring>
#include <vector>

namespace
{
// What a FLAC file's frames decode to, and what the stream information before them claims.
struct FlacStream
{
    juce::int64 frames = 0; // samples per channel
    bool hasInfo = false, hasFrame = false;
    unsigned infoChannels = 0, infoRate = 0, infoBits = 0;
    unsigned frameChannels = 0, frameRate = 0, frameBits = 0; // of the first frame
    // The first error the decoder met (lost sync, a damaged frame): where, what, and whether audio followed.
    juce::int64 errorAt = -1;
    juce::String error;
    bool audioAfterError = false;
};

// libFLAC, which libsndfile decodes with, finds the stream however it lies in the file (after junk, after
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
        found.audioAfterError = found.errorAt >= 0;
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
    // A frame that cannot be decoded is passed over (or given as silence), and the audio after it comes
    // early; at the very end, it is a file cut off there.
    const auto note = [] (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* data)
    {
        auto& found = *static_cast<FlacStream*> (data);
        if (found.errorAt >= 0 || !found.hasInfo)
            return;
        found.errorAt = found.frames;
        found.error = status == FLAC__STREAM_DECODER_ERROR_STATUS_LOST_SYNC    ? "lost sync"
                      : status == FLAC__STREAM_DECODER_ERROR_STATUS_BAD_HEADER ? "a damaged frame header"
                      : status == FLAC__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH
                          ? "a frame whose checksum does not match"
                          : FLAC__StreamDecoderErrorStatusString[status];
    };
    if (FLAC__stream_decoder_init_file (decoder.get(), file.getFullPathName().toRawUTF8(), count, info, note,
                                        &stream) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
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

// The first "fLaC" followed by stream information of these channels, bits and rate: where libFLAC found the
// stream (after ID3 tags, or junk that holds no such stream information).
juce::int64 findStreamStart (const juce::File& file, const FlacStream& stream)
{
    juce::FileInputStream in (file);
    constexpr int blockBytes = 1 << 16, infoBytes = 4 + 4 + 34;
    std::vector<unsigned char> block (blockBytes + infoBytes);
    for (juce::int64 at = 0; in.openedOk() && in.setPosition (at); at += blockBytes)
    {
        const int got = in.read (block.data(), int (block.size()));
        for (int i = 0; i + infoBytes <= got && i < blockBytes; ++i)
        {
            const auto* b = block.data() + i;
            if (std::memcmp (b, "fLaC", 4) != 0 || (b[4] & 0x7f) != 0 || b[5] != 0 || b[6] != 0 || b[7] != 34)
                continue;
            // Stream information: 16 + 16 + 24 + 24 bits of sizes, then a rate of 20 bits, channels - 1 in 3
            // and bits - 1 in 5.
            const auto* info = b + 8;
            const unsigned rate = (unsigned (info[10]) << 12) | (unsigned (info[11]) << 4) | (info[12] >> 4);
            const unsigned channels = ((info[12] >> 1) & 7) + 1;
            const unsigned bits = (((info[12] & 1) << 4) | (info[13] >> 4)) + 1;
            if (rate == stream.infoRate && channels == stream.infoChannels && bits == stream.infoBits)
                return at + i;
        }
        if (got < int (block.size()))
            break;
    }
    return -1;
}

std::optional<FramesHeld> framesToRender (const juce::File& file, juce::int64 claimed)
{
    const auto stream = readFlacStream (file);
    if (!stream)
        return std::nullopt;
    FramesHeld held{std::min (claimed, stream->frames), {}, -1};
    if (stream->hasInfo)
        held.streamStart = findStreamStart (file, *stream);
    if (stream->audioAfterError)
        held.damage = "cannot be decoded at sample " + juce::String (stream->errorAt) +
                      " (libFLAC: " + stream->error +
                      "), and audio follows: it would come out shifted; the file is damaged";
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
