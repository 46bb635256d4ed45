#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

struct sf_private_tag;
struct WrittenStream;

// The format that an output file's name asks for.
struct OutputFormat
{
    int format = 0; // libsndfile's SF_FORMAT_* with its subtype; 0 for a name that asks for none
    juce::String name;
    bool floatingPoint = false; // 32-bit float keeps samples beyond full scale; 24-bit integers clip them
    bool wholeRatesOnly = true; // AIFF gives its rate as an 80-bit floating-point number, WAV and FLAC as
                                // whole hertz

    // By extension: .wav as 32-bit float, .aif, .aiff or .flac as 24-bit; no format for any other.
    static OutputFormat forFile (const juce::File& file);

    // Why a file of this format cannot hold audio at this rate, and which format can, as the rest of a
    // sentence ("a FLAC file holds ...; a .wav output takes it"); empty where it can.
    juce::String whyNotAt (double rate) const;
};

// Audio written in a format to a stream that stays the caller's: 32-bit float WAV (RF64 beyond WAV's 4 GB)
// by this tool, AIFF and FLAC by libsndfile, which writes the header as it closes the file and reports few
// of the stream's failures on its own (an AIFF file's rate is put in its header by this tool, as libsndfile
// knows only whole rates). finish() writes the final header and says whether every write and seek of the
// stream (and libsndfile's closing) worked.
class AudioFileWriter
{
public:
    // Ends the render when the format cannot hold this rate or channel count (whyNotAt() says so before).
    // `frames`: how many will come. `aiffRate`: for an AIFF file, the rate's 80-bit number as the input's
    // header gave it (its 10 bytes, which a double may not hold); empty to give `sampleRate`.
    AudioFileWriter (juce::OutputStream& out, const OutputFormat& format, double sampleRate, int channels,
                     juce::int64 frames, const std::string& aiffRate = {});
    ~AudioFileWriter();

    bool write (const juce::AudioBuffer<float>& audio, int start, int count);
    // False when anything written or sought failed, now or before; the same answer when called again.
    [[nodiscard]] bool finish();

    // Samples beyond full scale written so far to a format of integers, which holds them at full scale.
    juce::int64 clippedSamples() const { return clipped; }

private:
    struct WavShape
    {
        juce::uint32 rate = 0, channels = 0;
        bool rf64 = false;
        juce::uint64 frames = 0;
    };
    bool writeWavHeader (juce::uint64 frames);

    std::optional<WavShape> floatWav; // written by this tool, not libsndfile (see the constructor)
    std::optional<bool> finished;     // finish()'s answer, once it has run
    juce::int64 extent = 0;
    std::unique_ptr<WrittenStream> stream;
    sf_private_tag* sound = nullptr;
    bool clips = false;
    juce::int64 clipped = 0;
    std::vector<float> interleaved;

    JUCE_DECLARE_NON_COPYABLE (AudioFileWriter)
};
