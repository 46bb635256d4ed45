#include "FramesHeld.h"

#include <FLAC/stream_decoder.h>

#include <cstdio>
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
    juce::uint64 infoTotal = 0; // 0: not known (an encoder that wrote to a pipe)
    // A second stream information block, which a stream never has: what it says.
    bool hasSecondInfo = false;
    unsigned secondChannels = 0, secondRate = 0, secondBits = 0;
    juce::uint64 secondTotal = 0;
    unsigned frameChannels = 0, frameRate = 0, frameBits = 0; // of the first frame
    // The first error the decoder met (lost sync, a damaged frame): where, what, and whether audio followed.
    juce::int64 errorAt = -1;
    juce::String error;
    bool audioAfterError = false;
};

// Where the ID3v2 tags at the start of a file end (0 where it starts with none). libFLAC passes over one
// such tag, and libsndfile over any number: a tagger may put a new tag before an old one.
juce::int64 afterId3Tags (const juce::File& file)
{
    juce::FileInputStream in (file);
    juce::int64 at = 0;
    unsigned char tag[10];
    while (in.openedOk() && in.setPosition (at) && in.read (tag, 10) == 10 &&
           std::memcmp (tag, "ID3", 3) == 0 && tag[3] != 0xff && tag[4] != 0xff &&
           (tag[6] | tag[7] | tag[8] | tag[9]) < 0x80)
    {
        // The body's size in four bytes of 7 bits each, and a footer of 10 bytes where a flag says so.
        const auto body = (juce::int64 (tag[6]) << 21) | (tag[7] << 14) | (tag[8] << 7) | tag[9];
        at += 10 + body + ((tag[5] & 0x10) != 0 ? 10 : 0);
    }
    return at;
}

// libFLAC, which libsndfile decodes with, finds the stream however it lies in the file (after junk, after
// ID3 tags), so the count is of the very frames that the reader delivers; the length that the stream
// information claims plays no part.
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
        if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO || found.hasSecondInfo)
            return;
        const auto& given = metadata->data.stream_info;
        if (found.hasInfo)
        {
            found.hasSecondInfo = true;
            found.secondChannels = given.channels;
            found.secondRate = given.sample_rate;
            found.secondBits = given.bits_per_sample;
            found.secondTotal = given.total_samples;
            return;
        }
        found.hasInfo = true;
        found.infoChannels = given.channels;
        found.infoRate = given.sample_rate;
        found.infoBits = given.bits_per_sample;
        found.infoTotal = given.total_samples;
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
    // Decoded from the end of the ID3 tags on; the decoder closes the file.
    auto* in = std::fopen (file.getFullPathName().toRawUTF8(), "rb");
    if (in == nullptr)
        return std::nullopt;
    if (::fseeko (in, afterId3Tags (file), SEEK_SET) != 0 ||
        FLAC__stream_decoder_init_FILE (decoder.get(), in, count, info, note, &stream) !=
            FLAC__STREAM_DECODER_INIT_STATUS_OK)
    {
        std::fclose (in);
        return std::nullopt;
    }
    FLAC__stream_decoder_process_until_end_of_stream (decoder.get());
    FLAC__stream_decoder_finish (decoder.get());
    return stream;
}

juce::String describeAudio (unsigned channels, unsigned bits, unsigned rate)
{
    return juce::String (channels) + (channels == 1 ? " channel" : " channels") + " of " +
           juce::String (bits) + " bits at " + juce::String (rate) + " Hz";
}

juce::String describeLength (juce::uint64 total)
{
    return total == 0 ? juce::String ("a length not given") : juce::String (juce::int64 (total)) + " samples";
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
    // A total of 0 is no claim: the encoder wrote to a pipe and could not go back to fill it in.
    const bool lengthUnknown = stream->hasInfo && stream->infoTotal == 0;
    FramesHeld held{
        lengthUnknown ? stream->frames : std::min (claimed, stream->frames), {}, -1, lengthUnknown};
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
    // libsndfile reads the stream as the last one says; a second that says the same changes nothing.
    if (stream->hasSecondInfo)
    {
        const auto first = describeAudio (stream->infoChannels, stream->infoBits, stream->infoRate) +
                           " and " + describeLength (stream->infoTotal);
        const auto second = describeAudio (stream->secondChannels, stream->secondBits, stream->secondRate) +
                            " and " + describeLength (stream->secondTotal);
        if (first != second)
            held.damage =
                "has two FLAC stream information blocks (STREAMINFO) that disagree: the first says " + first +
                ", the second " + second + "; the file is damaged";
    }
    return held;
}

bool isOggFlac (const juce::File& file)
{
    // An Ogg page: "OggS", 22 bytes of header, the count of its segments and their sizes; then the first
    // packet, which for FLAC starts 0x7f "FLAC".
    juce::FileInputStream in (file);
    unsigned char page[27 + 255 + 5];
    const int got = in.openedOk() ? in.read (page, int (sizeof (page))) : 0;
    if (got < 27 || std::memcmp (page, "OggS", 4) != 0)
        return false;
    const int packet = 27 + page[26];
    static constexpr unsigned char flacMapping[] = {0x7f, 'F', 'L', 'A', 'C'};
    return got >= packet + 5 && std::memcmp (page + packet, flacMapping, sizeof (flacMapping)) == 0;
}
