// The renderer's file writer driven directly, on streams of the test's own: a .wav output beyond WAV's 4 GB
// is RF64 with the same 18-byte format chunk as the smaller ones (checked without writing 4 GB), and a
// write or seek that fails as the writer finishes the file is reported, never passed over.

#include "render/AudioFileWriter.h"
#include "soundfile/SoundFileReader.h"
#include "support/TestSignals.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sndfile.h>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{
// The little-endian bytes of a number.
std::string le (juce::uint64 value, int count)
{
    std::string bytes;
    for (int i = 0; i < count; ++i)
        bytes += char ((value >> (8 * i)) & 0xff);
    return bytes;
}

// The header that the writer is to give `frames` frames of float audio beyond the WAV limit: RF64 with its
// 64-bit sizes in "ds64", the 18-byte WAVE_FORMAT_IEEE_FLOAT format chunk, 0xFFFFFFFF in the 32-bit sizes.
std::string rf64Header (int channels, juce::uint32 rate, juce::uint64 frames)
{
    const auto dataBytes = frames * juce::uint64 (channels) * 4;
    return "RF64" + le (0xffffffff, 4) + "WAVE" + "ds64" + le (28, 4) + le (4 + 36 + 26 + 8 + dataBytes, 8) +
           le (dataBytes, 8) + le (frames, 8) + le (0, 4) + "fmt " + le (18, 4) + le (3, 2) +
           le (juce::uint64 (channels), 2) + le (rate, 4) +
           le (juce::uint64 (rate) * juce::uint64 (channels) * 4, 4) + le (juce::uint64 (channels) * 4, 2) +
           le (32, 2) + le (0, 2) + "data" + le (0xffffffff, 4);
}

// A frame count whose audio (32-bit float) needs more than 4 GB.
juce::int64 framesBeyondTheWavLimit (int channels)
{
    return (juce::int64 (1) << 32) / (4 * channels) + 1000;
}

// A stream that keeps the first `keep` bytes written (the rest only counted, and noted when not zero), and
// that refuses writes or seeks once told to.
struct TestStream : juce::OutputStream
{
    enum class Refuse
    {
        nothing,
        writes,
        seeks,
        seeksAwayFromTheStart, // the writer's seek back to the end of what it wrote
    };

    explicit TestStream (size_t keepBytes = std::numeric_limits<size_t>::max()) : keep (keepBytes) {}

    juce::int64 getPosition() override { return position; }

    bool setPosition (juce::int64 newPosition) override
    {
        if (newPosition < 0 || refuse == Refuse::seeks ||
            (refuse == Refuse::seeksAwayFromTheStart && newPosition != 0))
        {
            ++refused;
            return false;
        }
        position = newPosition;
        return true;
    }

    bool write (const void* data, size_t bytes) override
    {
        if (refuse == Refuse::writes)
        {
            ++refused;
            return false;
        }
        const auto* from = static_cast<const char*> (data);
        const auto at = size_t (position);
        const auto end = at + bytes;
        if (at < keep)
        {
            const auto upTo = std::min (end, keep);
            if (kept.size() < upTo)
                kept.resize (upTo, '\0');
            std::memcpy (kept.data() + at, from, upTo - at);
        }
        static const std::vector<char> zeros (1 << 16, '\0');
        for (size_t i = at < keep ? keep - at : 0; i < bytes && !droppedNonZero; i += zeros.size())
            droppedNonZero = std::memcmp (from + i, zeros.data(), std::min (zeros.size(), bytes - i)) != 0;
        position += juce::int64 (bytes);
        extent = std::max (extent, position);
        return true;
    }

    void flush() override {}

    const size_t keep;
    std::string kept;
    juce::int64 position = 0, extent = 0;
    bool droppedNonZero = false;
    Refuse refuse = Refuse::nothing;
    int refused = 0;
};

struct RenderWriter : ScratchFolderTest
{
    static OutputFormat formatFor (const char* name)
    {
        return OutputFormat::forFile (juce::File ("/" + juce::String (name)));
    }

    // sox reads the file as `samples` samples per channel of 32-bit float, without a word of warning.
    static void expectSoxReadsWithoutAWord (const juce::File& file, juce::int64 samples)
    {
        if (std::system ("command -v sox > /dev/null 2>&1") != 0)
            GTEST_SKIP() << "sox is not installed: the checks of the file itself passed, sox's reading of it "
                            "is not checked";
        // "sox --i" (as soxi) takes no option before it.
        const auto command = "sox --i -V2 '" + file.getFullPathName().toStdString() + "' 2>&1";
        auto* pipe = ::popen (command.c_str(), "r");
        ASSERT_NE (pipe, nullptr) << std::strerror (errno);
        juce::String printed;
        char buffer[4096];
        for (size_t got; (got = std::fread (buffer, 1, sizeof (buffer), pipe)) > 0;)
            printed += juce::String::fromUTF8 (buffer, int (got));
        EXPECT_EQ (::pclose (pipe), 0) << printed;
        EXPECT_FALSE (printed.contains ("WARN")) << printed;
        EXPECT_FALSE (printed.contains ("FAIL")) << printed;
        EXPECT_TRUE (printed.contains ("= " + juce::String (samples) + " samples")) << printed;
        EXPECT_TRUE (printed.contains ("32-bit Floating Point PCM")) << printed;
    }
};
} // namespace

// Audio that needs more than the WAV limit is written as RF64: the ds64 chunk holds the 64-bit sizes of what
// was written, the format chunk is the 18-byte WAVE_FORMAT_IEEE_FLOAT one of the smaller outputs, and
// libsndfile reads every sample back exactly (values beyond full scale, tiny and negative zero included).
// The writer is told of frames beyond the limit and given only a few. libsndfile once wrote these files, with
// a format chunk that sox warned about ("wave header missing extended part of fmt chunk").
TEST_F (RenderWriter, AudioBeyondTheWavLimitIsWrittenAsRf64WithTheWholeFormatChunk)
{
    const int channels = 2, frames = 1000;
    auto audio = noise (channels, frames, 52);
    audio.setSample (0, 10, 3.5f);
    audio.setSample (1, 11, -1.0e30f);
    audio.setSample (0, 12, 1.0e-40f); // subnormal
    audio.setSample (1, 13, -0.0f);
    TestStream out;
    {
        AudioFileWriter writer (out, formatFor ("out.wav"), 44100.0, channels,
                                framesBeyondTheWavLimit (channels));
        ASSERT_TRUE (writer.write (audio, 0, 600));
        ASSERT_TRUE (writer.write (audio, 600, frames - 600));
        ASSERT_TRUE (writer.finish());
        EXPECT_EQ (writer.clippedSamples(), 0);
    }
    const auto header = rf64Header (channels, 44100, frames);
    ASSERT_EQ (out.kept.size(), header.size() + size_t (frames * channels * 4));
    EXPECT_EQ (out.kept.substr (0, header.size()), header);
    EXPECT_EQ (out.position, out.extent) << "the stream is left at the end of the file";

    const auto file = folder.getChildFile ("out.wav");
    ASSERT_TRUE (file.replaceWithData (out.kept.data(), out.kept.size()));
    juce::String whyNot;
    const auto reader = SoundFileReader::open (file, whyNot);
    ASSERT_NE (reader, nullptr) << whyNot;
    EXPECT_EQ (reader->format(), SF_FORMAT_RF64 | SF_FORMAT_FLOAT);
    EXPECT_EQ (reader->sampleRate(), 44100.0);
    ASSERT_EQ (reader->channels(), channels);
    ASSERT_EQ (reader->frames(), frames);
    juce::AudioBuffer<float> back (channels, frames);
    ASSERT_EQ (reader->read (back, 0, frames), frames) << reader->error();
    int different = 0;
    for (int c = 0; c < channels; ++c)
        for (int s = 0; s < frames; ++s)
            different += std::memcmp (audio.getReadPointer (c, s), back.getReadPointer (c, s), 4) != 0;
    EXPECT_EQ (different, 0) << "samples read back otherwise than written";

    expectSoxReadsWithoutAWord (file, frames);
}

// The same beyond 4 GB, where the sizes need their 64 bits: the writer writes 2^30 + 1000 samples (the first
// 65,536 noise, the rest silence) to a stream that keeps only the first megabyte; the file is that megabyte
// and a hole up to the end (no disk space taken). libsndfile reads its length, the first samples and the
// last, and nothing past them. (The render of a real one, by hand, is in the commit that brought this test.)
TEST_F (RenderWriter, Rf64SizesBeyondFourGigabytesAreWhole)
{
    const int channels = 1;
    const auto frames = framesBeyondTheWavLimit (channels);
    const int block = 1 << 16;
    const auto start = noise (channels, block, 53);
    TestStream out (1 << 20);
    {
        AudioFileWriter writer (out, formatFor ("out.wav"), 48000.0, channels, frames);
        ASSERT_TRUE (writer.write (start, 0, block));
        juce::AudioBuffer<float> zeros (channels, block);
        zeros.clear();
        for (auto left = frames - block; left > 0; left -= block)
            ASSERT_TRUE (writer.write (zeros, 0, int (std::min<juce::int64> (left, block))));
        ASSERT_TRUE (writer.finish());
    }
    const auto header = rf64Header (channels, 48000, juce::uint64 (frames));
    ASSERT_GT (juce::uint64 (frames) * 4, juce::uint64 (0xffffffff));
    EXPECT_EQ (out.extent, juce::int64 (header.size()) + frames * 4);
    EXPECT_EQ (out.kept.substr (0, header.size()), header);
    EXPECT_FALSE (out.droppedNonZero);

    const auto file = folder.getChildFile ("big.wav");
    ASSERT_TRUE (file.replaceWithData (out.kept.data(), out.kept.size()));
    ASSERT_EQ (::truncate (file.getFullPathName().toRawUTF8(), off_t (out.extent)), 0)
        << std::strerror (errno);

    SF_INFO info = {};
    auto* sound = sf_open (file.getFullPathName().toRawUTF8(), SFM_READ, &info);
    ASSERT_NE (sound, nullptr) << sf_strerror (nullptr);
    EXPECT_EQ (info.format, SF_FORMAT_RF64 | SF_FORMAT_FLOAT);
    EXPECT_EQ (info.frames, frames);
    std::vector<float> first (static_cast<size_t> (block));
    EXPECT_EQ (sf_readf_float (sound, first.data(), block), block);
    EXPECT_EQ (std::memcmp (first.data(), start.getReadPointer (0), first.size() * 4), 0);
    std::vector<float> last (20, 1.0f);
    EXPECT_EQ (sf_seek (sound, frames - 10, SEEK_SET), frames - 10);
    EXPECT_EQ (sf_readf_float (sound, last.data(), 20), 10);
    EXPECT_EQ (std::count (last.begin(), last.begin() + 10, 0.0f), 10);
    sf_close (sound);
    // No sox here: sox 14.4.2 looks for chunks after an RF64 file's audio at an offset cut to 32 bits, inside
    // the audio, and walks these zeros as empty chunks through all 4 GB (35 s); its length is checked above.
}

// A write or a seek that fails as the writer finishes the file (the final header of a WAV or RF64 file and
// the seeks to it and back, libsndfile's last frames and header of an AIFF or FLAC file) makes finish()
// say so, every time it is asked; the render then fails. Its result was once dropped.
TEST_F (RenderWriter, AFailedWriteOrSeekAtTheEndIsReported)
{
    using Refuse = TestStream::Refuse;
    struct Case
    {
        const char* name;
        bool beyondTheWavLimit;
    };
    const Case cases[] = {{"out.wav", false}, {"out.wav", true}, {"out.aiff", false}, {"out.flac", false}};
    const std::pair<Refuse, const char*> refusals[] = {
        {Refuse::nothing, "nothing"},
        {Refuse::writes, "writes"},
        {Refuse::seeks, "seeks"},
        {Refuse::seeksAwayFromTheStart, "seeks other than to the start"}};
    const auto audio = noise (2, 3000, 54);
    for (const auto& c : cases)
        for (const auto& [refuse, refused] : refusals)
        {
            const auto where = juce::String (c.name) + (c.beyondTheWavLimit ? " (RF64)" : "") +
                               ", the stream refusing " + refused + " at the end";
            TestStream out;
            AudioFileWriter writer (out, formatFor (c.name), 48000.0, 2,
                                    c.beyondTheWavLimit ? framesBeyondTheWavLimit (2) : 3000);
            ASSERT_TRUE (writer.write (audio, 0, 3000)) << where;
            out.refuse = refuse;
            const bool finished = writer.finish();
            if (refuse == Refuse::nothing)
                EXPECT_TRUE (finished) << where;
            else
            {
                EXPECT_GT (out.refused, 0)
                    << where << ": the writer asked nothing of the stream that it refuses";
                EXPECT_FALSE (finished) << where;
            }
            EXPECT_EQ (writer.finish(), finished) << where << ", asked again";
        }
}
