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
} // namespace

using RenderInput = ScratchFolderTest;

// A FLAC file cut at every byte, and damaged at every byte (all its bits, or its lowest), with its total
// and without one (as an encoder writing into a pipe leaves it): each renders the samples of its whole
// frames, unchanged, with a warning wherever audio is lost, or is refused; never silently short. Without a
// total, only a cut that falls exactly where a frame (or the metadata) ends leaves nothing to tell: the
// stream looks whole. Cut 1 byte into a frame, in the metadata, or with a frame's sync damaged, such files
// once rendered short (or empty) without a word.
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

    // The stream information's total (36 bits from the low 4 of its body's byte 13) set to 0.
    auto noTotal = withTotal;
    noTotal[8 + 13] = char (noTotal[8 + 13] & 0xf0);
    noTotal.replace (8 + 14, 4, std::string (4, '\0'));
    // Where the metadata and each frame end: the places where a stream of no given length may end whole.
    size_t metadataEnd = 4;
    for (bool last = false; !last;)
    {
        last = (withTotal[metadataEnd] & 0x80) != 0;
        metadataEnd += 4 + ((size_t (juce::uint8 (withTotal[metadataEnd + 1])) << 16) |
                            (size_t (juce::uint8 (withTotal[metadataEnd + 2])) << 8) |
                            juce::uint8 (withTotal[metadataEnd + 3]));
    }
    std::vector<size_t> wholeEnds{metadataEnd};
    for (auto at = withTotal.find ("\xff\xf8", metadataEnd + 2); at != std::string::npos;
         at = withTotal.find ("\xff\xf8", at + 2))
        wholeEnds.push_back (at);
    wholeEnds.push_back (withTotal.size());
    ASSERT_EQ (wholeEnds.size(), 1u + 3u) << "three frames expected";

    const auto file = folder.getChildFile ("variant.flac");
    int refused = 0, warned = 0;
    const auto judge = [&] (const std::string& bytes, bool totalGiven, const std::string& what, size_t cutAt)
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
        ASSERT_LE (length, frames) << what;
        float difference = 0.0f;
        for (int s = 0; s < length; ++s)
            difference = std::max (difference,
                                   std::abs (outcome.audio.getSample (0, s) - whole.audio.getSample (0, s)));
        EXPECT_EQ (difference, 0.0f) << what << ": samples not those of the whole frames";
        if (!outcome.warnings.empty())
            ++warned;
        const bool endsWhole =
            !totalGiven && std::find (wholeEnds.begin(), wholeEnds.end(), cutAt) != wholeEnds.end();
        if (length < frames && !endsWhole)
        {
            EXPECT_FALSE (outcome.warnings.empty())
                << what << ": " << length << " of " << frames << " samples rendered without a word";
        }
    };
    for (const bool totalGiven : {true, false})
    {
        const auto& original = totalGiven ? withTotal : noTotal;
        const std::string named = totalGiven ? "with its total, " : "of no given length, ";
        for (size_t at = 0; at < original.size(); ++at)
        {
            judge (original.substr (0, at), totalGiven, named + "cut at byte " + std::to_string (at), at);
            for (const char flip : {'\xff', '\x01'})
            {
                auto damaged = original;
                damaged[at] ^= flip;
                judge (damaged, totalGiven, named + "damaged at byte " + std::to_string (at),
                       std::string::npos);
            }
        }
    }
    std::cout << "of " << 6 * withTotal.size() << " files, " << refused << " refused, " << warned
              << " rendered with a warning\n";
}
