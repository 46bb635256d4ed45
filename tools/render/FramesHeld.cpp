#include "FramesHeld.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
// What a stream information block (STREAMINFO) says of the audio.
struct StreamInfo
{
    unsigned channels = 0, rate = 0, bits = 0;
    juce::uint64 total = 0; // 0: not known (an encoder that wrote to a pipe)

    bool operator== (const StreamInfo& other) const
    {
        return channels == other.channels && rate == other.rate && bits == other.bits && total == other.total;
    }
};

// What a FLAC file's frames decode to, and what the stream information before them claims.
struct FlacStream
{
    juce::int64 frames = 0; // samples per channel
    int infoBlocks = 0;     // a stream has one; libsndfile reads it as the last one says
    StreamInfo info;        // the first
    // The first later block that says otherwise, and which one it is (2 for the second).
    int disagreeingBlock = 0;
    StreamInfo disagreeing;
    bool hasFrame = false;
    unsigned frameChannels = 0, frameRate = 0, frameBits = 0; // of the first frame
    // Where the last whole frame ends in the file; -1 before the first, or where the decoder could not tell.
    juce::int64 wholeUpTo = -1;
    // The first error the decoder met (lost sync, a damaged frame): where, what, and whether audio followed.
    juce::int64 errorAt = -1;
    juce::String error;
    bool audioAfterError = false;
};

// Where the ID3v2 tags at the start of a file end (0 where it starts with none). libFLAC passes over one
// such tag, and libsndfile over any number: a tagger may put a new tag before an old one. Their sizes are
// four bytes of 7 bits each; as both of them, a stray high bit is ignored.
juce::int64 afterId3Tags (const juce::File& file)
{
    juce::FileInputStream in (file);
    juce::int64 at = 0;
    unsigned char tag[10];
    while (in.openedOk() && in.setPosition (at) && in.read (tag, 10) == 10 &&
           std::memcmp (tag, "ID3", 3) == 0 && tag[3] != 0xff && tag[4] != 0xff)
    {
        // The body, and a footer of 10 bytes where a flag says so.
        const auto body = (juce::int64 (tag[6] & 0x7f) << 21) | ((tag[7] & 0x7f) << 14) |
                          ((tag[8] & 0x7f) << 7) | (tag[9] & 0x7f);
        at += 10 + body + ((tag[5] & 0x10) != 0 ? 10 : 0);
    }
    return at;
}

// Why libFLAC could not decode a frame, in this tool's words; a status that a later libFLAC adds is named
// by what they all mean.
juce::String describeError (FLAC__StreamDecoderErrorStatus status)
{
    switch (status)
    {
        case FLAC__STREAM_DECODER_ERROR_STATUS_LOST_SYNC:
            return "lost sync";
        case FLAC__STREAM_DECODER_ERROR_STATUS_BAD_HEADER:
            return "a damaged frame header";
        case FLAC__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH:
            return "a frame whose checksum does not match";
        case FLAC__STREAM_DECODER_ERROR_STATUS_UNPARSEABLE_STREAM:
            return "a frame that uses codes the format reserves";
        case FLAC__STREAM_DECODER_ERROR_STATUS_BAD_METADATA:
            return "a damaged metadata block";
        default:
            return "a frame it cannot decode";
    }
}

// The file as libFLAC reads it, through a FILE of this tool's own (the decoder's own file handling takes a
// FILE over on some of its failures and not on others, which leaves none to say who closes it), and what
// it found there.
struct Decoding
{
    std::unique_ptr<FILE, int (*) (FILE*)> file{nullptr, &std::fclose};
    FlacStream stream;

    static Decoding& of (void* data) { return *static_cast<Decoding*> (data); }

    static FLAC__StreamDecoderReadStatus read (const FLAC__StreamDecoder*, FLAC__byte bytes[], size_t* count,
                                               void* data)
    {
        auto* in = of (data).file.get();
        *count = std::fread (bytes, 1, *count, in);
        if (std::ferror (in) != 0)
            return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
        return *count == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM
                           : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
    }

    static FLAC__StreamDecoderTellStatus tell (const FLAC__StreamDecoder*, FLAC__uint64* at, void* data)
    {
        const auto position = ::ftello (of (data).file.get());
        if (position < 0)
            return FLAC__STREAM_DECODER_TELL_STATUS_ERROR;
        *at = FLAC__uint64 (position);
        return FLAC__STREAM_DECODER_TELL_STATUS_OK;
    }

    static FLAC__bool atEnd (const FLAC__StreamDecoder*, void* data)
    {
        return std::feof (of (data).file.get()) != 0;
    }
};

// Where the decoder has read up to: the end of the frame or metadata block just handed over.
juce::int64 decodedUpTo (const FLAC__StreamDecoder* decoder)
{
    FLAC__uint64 at = 0;
    return FLAC__stream_decoder_get_decode_position (decoder, &at) ? juce::int64 (at) : -1;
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

    Decoding decoding;
    const auto count =
        [] (const FLAC__StreamDecoder* from, const FLAC__Frame* frame, const FLAC__int32* const*, void* data)
    {
        auto& found = Decoding::of (data).stream;
        if (!found.hasFrame)
        {
            found.hasFrame = true;
            found.frameChannels = frame->header.channels;
            found.frameRate = frame->header.sample_rate;
            found.frameBits = frame->header.bits_per_sample;
        }
        found.frames += frame->header.blocksize;
        found.wholeUpTo = decodedUpTo (from);
        found.audioAfterError = found.errorAt >= 0;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    };
    const auto info = [] (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* data)
    {
        auto& found = Decoding::of (data).stream;
        const auto& given = metadata->data.stream_info;
        const StreamInfo said{given.channels, given.sample_rate, given.bits_per_sample, given.total_samples};
        if (++found.infoBlocks == 1)
            found.info = said;
        else if (found.disagreeingBlock == 0 && !(said == found.info))
        {
            found.disagreeingBlock = found.infoBlocks;
            found.disagreeing = said;
        }
    };
    // A frame that cannot be decoded is passed over (or given as silence), and the audio after it comes
    // early; at the very end, it is a file cut off there.
    const auto note = [] (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* data)
    {
        auto& found = Decoding::of (data).stream;
        if (found.errorAt >= 0 || found.infoBlocks == 0)
            return;
        found.errorAt = found.frames;
        found.error = describeError (status);
    };
    // Only the stream information is handed over (the default): the other blocks are passed over by their
    // sizes, as libsndfile has them passed over, so that one whose contents are damaged (a comment block that
    // claims billions of comments) hides no audio.
    // Decoded from the end of the ID3 tags on.
    decoding.file.reset (std::fopen (file.getFullPathName().toRawUTF8(), "rb"));
    if (decoding.file == nullptr || ::fseeko (decoding.file.get(), afterId3Tags (file), SEEK_SET) != 0)
        return std::nullopt;
    if (FLAC__stream_decoder_init_stream (decoder.get(), &Decoding::read, nullptr, &Decoding::tell, nullptr,
                                          &Decoding::atEnd, count, info, note,
                                          &decoding) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        return std::nullopt;
    FLAC__stream_decoder_process_until_end_of_stream (decoder.get());
    FLAC__stream_decoder_finish (decoder.get());
    return decoding.stream;
}

juce::String describeAudio (unsigned channels, unsigned bits, unsigned rate)
{
    return juce::String (channels) + (channels == 1 ? " channel" : " channels") + " of " +
           juce::String (bits) + " bits at " + juce::String (rate) + " Hz";
}

juce::String describe (const StreamInfo& info)
{
    return describeAudio (info.channels, info.bits, info.rate) + " and " +
           (info.total == 0 ? juce::String ("a length not given")
                            : juce::String (juce::int64 (info.total)) + " samples");
}

juce::String ordinal (int n)
{
    static const char* const words[] = {"first", "second",  "third",  "fourth", "fifth",
                                        "sixth", "seventh", "eighth", "ninth",  "tenth"};
    if (n >= 1 && n <= 10)
        return words[n - 1];
    const int lastTwo = n % 100, last = n % 10;
    const char* suffix = lastTwo >= 11 && lastTwo <= 13 ? "th"
                         : last == 1                    ? "st"
                         : last == 2                    ? "nd"
                         : last == 3                    ? "rd"
                                                        : "th";
    return juce::String (n) + suffix;
}

// Whether a frame starts at `at`: FLAC's frame sync code, 14 ones and a zero, then a reserved zero bit; or
// its first byte alone, at the very end of a file cut there.
bool frameStartsAt (const juce::File& file, juce::int64 at)
{
    juce::FileInputStream in (file);
    unsigned char sync[2];
    if (at < 0 || !in.openedOk() || !in.setPosition (at))
        return false;
    const int got = in.read (sync, 2);
    return (got == 2 && sync[0] == 0xff && (sync[1] & 0xfe) == 0xf8) || (got == 1 && sync[0] == 0xff);
}

// What a comment block (VORBIS_COMMENT: a vendor string, a count of comments, then each comment, all
// lengths of 32 bits, little-endian) is, where it claims more comments than it holds, as the rest of a
// sentence about the file; empty for one that holds what it claims.
juce::String overclaimedComments (const std::vector<unsigned char>& body)
{
    const auto number = [&] (size_t at)
    {
        return juce::uint64 (body[at]) | (juce::uint64 (body[at + 1]) << 8) |
               (juce::uint64 (body[at + 2]) << 16) | (juce::uint64 (body[at + 3]) << 24);
    };
    if (body.size() < 8 || number (0) > body.size() - 8)
        return {};
    auto at = size_t (4 + number (0));
    const auto claimed = number (at);
    juce::uint64 held = 0;
    for (at += 4; held < claimed && at + 4 <= body.size() && number (at) <= body.size() - at - 4; ++held)
        at += size_t (4 + number (at));
    if (held == claimed)
        return {};
    return "has a FLAC comment block (VORBIS_COMMENT) that claims " + juce::String (claimed) +
           " comments but holds " + (held == 0 ? juce::String ("none") : juce::String (held)) +
           ", which libsndfile cannot read past; the file is damaged";
}

// What the metadata blocks after "fLaC" at `streamStart` (each a header of 4 bytes, the first bit marking
// the last, and 24 bits of size, then its body) say of the file.
struct Metadata
{
    juce::int64 end = -1; // where they end; -1 where the file ends among them
    juce::String damagedBlock;
};

Metadata walkMetadata (const juce::File& file, juce::int64 streamStart)
{
    juce::FileInputStream in (file);
    const auto size = in.getTotalLength();
    Metadata metadata;
    for (juce::int64 at = streamStart + 4; in.openedOk() && in.setPosition (at);)
    {
        unsigned char header[4];
        if (in.read (header, 4) != 4)
            return {};
        const auto bodySize = (juce::int64 (header[1]) << 16) | (header[2] << 8) | header[3];
        if ((header[0] & 0x7f) == 4 && metadata.damagedBlock.isEmpty() && bodySize >= 8 &&
            bodySize <= size - at - 4)
        {
            std::vector<unsigned char> body (static_cast<size_t> (bodySize));
            if (in.read (body.data(), int (bodySize)) == int (bodySize))
                metadata.damagedBlock = overclaimedComments (body);
        }
        at += 4 + bodySize;
        if (at > size)
            return {};
        if ((header[0] & 0x80) != 0)
        {
            metadata.end = at;
            return metadata;
        }
    }
    return {};
}

// How many of the bytes from `from` to the end hold neither audio nor a trailer that players leave there:
// zeros (padding), an ID3v1 tag ("TAG" and 125 bytes) at the very end. 0 where every one is such.
juce::int64 strayBytesFrom (const juce::File& file, juce::int64 from)
{
    juce::FileInputStream in (file);
    const auto size = in.getTotalLength();
    if (from < 0 || from >= size || !in.openedOk())
        return 0;
    juce::int64 end = size;
    unsigned char tag[3];
    if (size - from >= 128 && in.setPosition (size - 128) && in.read (tag, 3) == 3 &&
        std::memcmp (tag, "TAG", 3) == 0)
        end = size - 128;
    std::vector<unsigned char> block (1 << 16);
    for (juce::int64 at = from; at < end && in.setPosition (at);)
    {
        const int got =
            in.read (block.data(), int (std::min<juce::int64> (end - at, juce::int64 (block.size()))));
        if (got <= 0)
            return size - from;
        if (std::any_of (block.begin(), block.begin() + got, [] (unsigned char byte) { return byte != 0; }))
            return size - from;
        at += got;
    }
    return 0;
}

// The first "fLaC" followed by stream information of these channels, bits and rate: where libFLAC found the
// stream (after ID3 tags, or junk that holds no such stream information).
juce::int64 findStreamStart (const juce::File& file, const StreamInfo& wanted)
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
            // libFLAC takes a block longer than the 34 bytes of its fields, and passes over the rest.
            if (std::memcmp (b, "fLaC", 4) != 0 || (b[4] & 0x7f) != 0 ||
                ((b[5] << 16) | (b[6] << 8) | b[7]) < 34)
                continue;
            // Stream information: 16 + 16 + 24 + 24 bits of sizes, then a rate of 20 bits, channels - 1 in 3
            // and bits - 1 in 5.
            const auto* info = b + 8;
            const unsigned rate = (unsigned (info[10]) << 12) | (unsigned (info[11]) << 4) | (info[12] >> 4);
            const unsigned channels = ((info[12] >> 1) & 7) + 1;
            const unsigned bits = (((info[12] & 1) << 4) | (info[13] >> 4)) + 1;
            if (rate == wanted.rate && channels == wanted.channels && bits == wanted.bits)
                return at + i;
        }
        if (got < int (block.size()))
            break;
    }
    return -1;
}
} // namespace

std::optional<FramesHeld> framesToRender (const juce::File& file, juce::int64 claimed)
{
    const auto stream = readFlacStream (file);
    if (!stream)
        return std::nullopt;
    const bool hasInfo = stream->infoBlocks > 0;
    // A total of 0 is no claim: the encoder wrote to a pipe and could not go back to fill it in.
    const bool lengthUnknown = hasInfo && stream->info.total == 0;
    FramesHeld held;
    held.count = lengthUnknown ? stream->frames : std::min (claimed, stream->frames);
    held.framesHold = stream->frames;
    held.lengthUnknown = lengthUnknown;
    if (hasInfo)
        held.streamStart = findStreamStart (file, stream->info);
    const auto metadata = held.streamStart >= 0 ? walkMetadata (file, held.streamStart) : Metadata{};
    const auto audioStart = metadata.end;
    held.damagedBlock = metadata.damagedBlock;
    // What follows the last whole frame, or the metadata where no frame is whole, is a trailer or the
    // remains of audio: a frame cut off, or one damaged past reading.
    const auto wholeUpTo = stream->hasFrame ? stream->wholeUpTo : audioStart;
    if (!stream->audioAfterError && wholeUpTo >= 0)
    {
        held.strayBytes = strayBytesFrom (file, wholeUpTo);
        held.strayStartsFrame = held.strayBytes > 0 && frameStartsAt (file, wholeUpTo);
    }
    if (stream->audioAfterError)
        held.damage = "cannot be decoded at sample " + juce::String (stream->errorAt) +
                      " (libFLAC: " + stream->error +
                      "), and audio follows: it would come out shifted; the file is damaged";
    // Every frame of a FLAC stream has the channels, sample size and rate of its stream information, so a
    // first frame that differs shows stream information that is not the stream's (a stray "fLaC" in junk
    // before it, or damage).
    const auto& info = stream->info;
    if (hasInfo && info.rate == 0)
        held.damage = "has no valid sample rate (its stream information gives 0 Hz)";
    if (hasInfo && stream->hasFrame &&
        (stream->frameChannels != info.channels || stream->frameBits != info.bits ||
         stream->frameRate != info.rate))
        held.damage = "has FLAC stream information (" + describeAudio (info.channels, info.bits, info.rate) +
                      ") that does not match its audio (" +
                      describeAudio (stream->frameChannels, stream->frameBits, stream->frameRate) +
                      "); the file is damaged";
    // libsndfile reads the stream as the last block says; one that says the same as the first changes
    // nothing.
    if (stream->disagreeingBlock > 0)
        held.damage = "has " +
                      (stream->infoBlocks == 2 ? juce::String ("two") : juce::String (stream->infoBlocks)) +
                      " FLAC stream information blocks (STREAMINFO) that disagree: the first says " +
                      describe (info) + ", the " + ordinal (stream->disagreeingBlock) + " says " +
                      describe (stream->disagreeing) + "; the file is damaged";
    if (hasInfo && !stream->hasFrame && audioStart < 0)
        held.damage = "ends among its FLAC metadata blocks, before any audio; the file is cut off or damaged";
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
