#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

// The format that an output file's name asks for, with the sample size written in it.
struct OutputFormat
{
    std::unique_ptr<juce::AudioFormat> format;
    int bitsPerSample = 0;

    // By extension: .wav as 32-bit float, .aif, .aiff or .flac as 24-bit; no format for any other.
    static OutputFormat forFile (const juce::File& file);
};

// Audio written in a format to a stream that stays the caller's. JUCE's format writers delete the stream
// they are given, finish the file (header, last FLAC frames, stream information) only as they are
// destroyed, and report few of the stream's failures (the AIFF and FLAC writers' flush reports one every
// time), so they get a stand-in for the stream, and the caller checks the stream itself once finish() has
// run.
class AudioFileWriter
{
public:
    // Ends the render when the format cannot hold this rate or channel count.
    AudioFileWriter (juce::OutputStream& out, const OutputFormat& format, double sampleRate, int channels);
    ~AudioFileWriter();

    bool write (const juce::AudioBuffer<float>& audio, int start, int count);
    void finish();

private:
    std::unique_ptr<juce::AudioFormatWriter> writer;

    JUCE_DECLARE_NON_COPYABLE (AudioFileWriter)
};
