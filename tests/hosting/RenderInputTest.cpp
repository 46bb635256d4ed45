// The renderer's reading of its input driven directly, in the test's own process, over whole classes of
// damaged files: too many to start the tool for each.

#include "render/InputFile.h"
#include "render/RenderError.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <sndfile.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
// What the renderer makes of a file: refused, or the samples it renders and the warnings it gives.
struct Outcome
{
    bool refused = false;
    juce::String refusal;
    juce::AudioBuffer<float> audio;
    std::vector<juce::String> warnings;
};

Outcome renderedFrom (const juce::File& file)
{
    Outcome outcome;
    try
    {
        auto input = InputFile::open (file.getFullPathName(), false);
        outcome.warnings = input.warnings;
        outcome.audio.setSize (input.channels, int (input.length));
        juce::AudioBuffer<float> block (input.channels, 4096);
        for (juce::int64 at = 0; at < input.length; at += block.getNumSamples())
        {
            const int count = int (std::min<juce::int64> (block.getNumSamples(), input.length - at));
            input.read (block, count);
            for (int c = 0; c < input.channels; ++c)
                outcome.audio.copyFrom (c, int (at), block, c, 0, count);
        }
    }
    catch (const RenderError& error)
    {
        outcome.refused = true;
        outcome.refusal = error.message;
    }
    return outcome;
}

// A mono FLAC file of three frames of 4096 samples (the last shorter) of a sine, written as libsndfile
// writes one, with the total it knows.
std::string smallFlac (const juce::File& file, int frames)
{
    SF_INFO info = {};
    info.samplerate = 44100;
    info.channels = 1;
    info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    auto* sound = sf_open (file.getFullPathName().toRawUTF8(), SFM_WRITE, &info);
    if (sound == nullptr)
        return {};
    std::vector<float> sine (static_cast<size_t> (frames));
    for (size_t s = 0; s < sine.size(); ++s)
        sine[s] = float (0.5 * std::sin (0.03 * double (s)));
    sf_writef_float (sound, sine.data(), frames);
    sf_close (sound);
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return std::string (static_cast<const char*> (bytes.getData()), bytes.getSize());
}

// Where a mono FLAC file's frames lie, as its bytes give them: after the metadata blocks (each a header of 4
// bytes, the first bit marking the last, and 24 bits of size), each starting with the sync code 0xfff8.
struct FlacLayout
{
    size_t audioStart = 0;
    std::vector<size_t> frameEnds;
    std::vector<int> frameSamples;

    // The samples of the frames that lie whole before byte `at`.
    int wholeBefore (size_t at) const
    {
        int samples = 0;
        for (size_t i = 0; i < frameEnds.size(); ++i)
            samples += frameEnds[i] <= at ? frameSamples[i] : 0;
        return samples;
    }
};

juce::uint64 byteAt (const std::string& bytes, size_t at)
{
    return juce::uint8 (bytes[at]);
}

// The total that the stream information (the first block, its body from byte 8) claims: 36 bits from the
// low 4 of its body's byte 13.
juce::uint64 claimedTotal (const std::string& bytes)
{
    juce::uint64 total = byteAt (bytes, 8 + 13) & 0x0f;
    for (size_t i = 14; i < 18; ++i)
        total = (total << 8) | byteAt (bytes, 8 + i);
    return total;
}

FlacLayout layoutOf (const std::string& bytes)
{
    FlacLayout layout;
    layout.audioStart = 4;
    for (bool last = false; !last;)
    {
        last = (byteAt (bytes, layout.audioStart) & 0x80) != 0;
        layout.audioStart +=
            4 + ((byteAt (bytes, layout.audioStart + 1) << 16) |
                 (byteAt (bytes, layout.audioStart + 2) << 8) | byteAt (bytes, layout.audioStart + 3));
    }
    for (auto at = bytes.find ("\xff\xf8", layout.audioStart + 2); at != std::string::npos;
         at = bytes.find ("\xff\xf8", at + 2))
        layout.frameEnds.push_back (at);
    layout.frameEnds.push_back (bytes.size());
    // A stream of one block size (the stream information's smallest and largest, body bytes 0 to 3): each
    // frame holds that many samples, the last what remains of the total.
    const auto blockSize = int ((byteAt (bytes, 8) << 8) | byteAt (bytes, 9));
    auto left = int (claimedTotal (bytes));
    for (size_t i = 0; i < layout.frameEnds.size(); ++i, left -= blockSize)
        layout.frameSamples.push_back (std::min (blockSize, left));
    return layout;
}
} // namespace

using RenderInput = ScratchFolderTest;

// A FLAC file cut at every byte, and damaged at every byte (all its bits, or its lowest), with its total
// and without one (as an encoder writing into a pipe leaves it): each renders exactly the samples of the
// frames that lie whole before the cut or the damaged byte, unchanged, or is refused; never a frame fewer,
// and never silently short. A frame's every byte, its header and checksum included, is its own: a frame
// damaged anywhere is lost, and the last frame damaged leaves the two before it. Damage in the metadata
// leaves every frame whole: they render as far as the stream information (its total perhaps damaged) claims
// them. A result shorter than the frames gets a warning, except where a stream of no given length is cut
// exactly where a frame (or the metadata) ends: it looks whole. Such files once rendered short (or empty)
// without a word, and a render of half the frames it should keep would pass wherever it warned.
TEST_F (RenderInput, EveryCutAndDamagedFlacRendersItsWholeFramesOrIsRefused)
{
    constexpr int frames = 10000;
    const auto source = folder.getChildFile ("source.flac");
    const auto withTotal = smallFlac (source, frames);
    ASSERT_EQ (withTotal.substr (0, 4), "fLaC");
    const auto whole = renderedFrom (source);
    ASSERT_FALSE (whole.refused) << whole.refusal;
    ASSERT_EQ (whole.audio.getNumSamples(), frames);
    ASSERT_TRUE (whole.warnings.empty());

    const auto layout = layoutOf (withTotal);
    ASSERT_EQ (withTotal.substr (layout.audioStart, 2), "\xff\xf8") << "the first frame after the metadata";
    ASSERT_EQ (layout.frameEnds.size(), 3u) << "three frames expected";
    ASSERT_EQ (layout.wholeBefore (withTotal.size()), frames);
    ASSERT_GT (layout.frameSamples[0], layout.frameSamples[2]) << "a last frame shorter than the others";
    // The stream information's total set to 0.
    auto noTotal = withTotal;
    noTotal[8 + 13] = char (noTotal[8 + 13] & 0xf0);
    noTotal.replace (8 + 14, 4, std::string (4, '\0'));
    ASSERT_EQ (claimedTotal (noTotal), 0u);

    const auto file = folder.getChildFile ("variant.flac");
    int refused = 0, warned = 0;
    // `expected`: the samples that the file must render, if it is not refused; `looksWhole`: it may do so
    // without a word.
    const auto judge = [&] (const std::string& bytes, const std::string& what, int expected, bool looksWhole)
    {
        ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
        const auto outcome = renderedFrom (file);
        if (outcome.refused)
        {
            ++refused;
            EXPECT_FALSE (outcome.refusal.isEmpty()) << what;
            EXPECT_EQ (outcome.refusal.indexOfChar ('\n'), -1) << what;
            return;
        }
        const int length = outcome.audio.getNumSamples();
        ASSERT_EQ (length, expected) << what << ": not the samples of the whole frames";
        float difference = 0.0f;
        for (int s = 0; s < length; ++s)
            difference = std::max (difference,
                                   std::abs (outcome.audio.getSample (0, s) - whole.audio.getSample (0, s)));
        EXPECT_EQ (difference, 0.0f) << what << ": samples not those of the whole frames";
        if (!outcome.warnings.empty())
            ++warned;
        if (length < frames && !looksWhole)
        {
            EXPECT_FALSE (outcome.warnings.empty())
                << what << ": " << length << " of " << frames << " samples rendered without a word";
        }
    };
    // Where a stream of no given length may end whole: where the metadata or a frame ends.
    auto wholeEnds = layout.frameEnds;
    wholeEnds.push_back (layout.audioStart);
    for (const bool totalGiven : {true, false})
    {
        const auto& original = totalGiven ? withTotal : noTotal;
        const std::string named = totalGiven ? "with its total, " : "of no given length, ";
        for (size_t at = 0; at < original.size(); ++at)
        {
            judge (original.substr (0, at), named + "cut at byte " + std::to_string (at),
                   layout.wholeBefore (at),
                   !totalGiven && std::find (wholeEnds.begin(), wholeEnds.end(), at) != wholeEnds.end());
            for (const char flip : {'\xff', '\x01'})
            {
                auto damaged = original;
                damaged[at] ^= flip;
                const auto claim = claimedTotal (damaged);
                const int expected = at >= layout.audioStart ? layout.wholeBefore (at)
                                     : claim == 0            ? frames
                                                             : int (std::min<juce::uint64> (claim, frames));
                judge (damaged, named + "damaged at byte " + std::to_string (at), expected, false);
            }
        }
    }
    std::cout << "of " << 6 * withTotal.size() << " files, " << refused << " refused, " << warned
              << " rendered with a warning\n";
}
