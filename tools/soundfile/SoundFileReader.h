#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <string>
#include <vector>

struct sf_private_tag;

// An audio file (WAV, RF64, AIFF, AIFF-C, FLAC and the rest that libsndfile knows) as libsndfile decodes it:
// the decoder that most audio software shares, so that every tool of the project hears a file as they do.
class SoundFileReader
{
public:
    ~SoundFileReader();

    // Nothing, and libsndfile's reason in `whyNot`, when the file cannot be opened as audio.
    static std::unique_ptr<SoundFileReader> open (const juce::File& file, juce::String& whyNot);

    // A file as libsndfile is to see it, where it cannot find the audio in the file as it lies: pieces one
    // after another, each bytes of its own (a header) or a range of the file.
    struct Piece
    {
        std::string bytes;
        juce::int64 fileAt = 0, fileBytes = 0; // for a range of the file, when `bytes` is empty
    };
    static std::unique_ptr<SoundFileReader> open (const juce::File& file, juce::String& whyNot,
                                                  std::vector<Piece> view);

    double sampleRate() const { return rate; }
    int channels() const { return channelCount; }
    juce::int64 frames() const { return frameCount; } // as the header gives them
    int format() const { return formatCode; }         // SF_FORMAT_* with its subtype
    // The container ("WAV", "RF64", "AIFF" or "FLAC"; empty for any other) and the samples ("16-bit
    // integer", "32-bit floating-point", ...).
    juce::String containerName() const;
    juce::String samplesName() const;
    // The format as the rest of a sentence: "an Ogg Vorbis file", "a Sony Wave64 (W64) file".
    juce::String describedFormat() const;

    // Decodes the next `count` frames into `into` from sample `start` on, channel by channel; the frames
    // read. Fewer than asked: the end of the audio, or an error that error() names.
    int read (juce::AudioBuffer<float>& into, int start, int count);
    juce::int64 position() const { return framesRead; }
    // What went wrong in the last read (a decoder's lost sync, a damaged frame, a failed read); empty when
    // nothing did.
    juce::String error() const;

    // The whole file at once; an empty buffer when it cannot be read whole.
    static juce::AudioBuffer<float> readWhole (const juce::File& file, double* sampleRate = nullptr);

private:
    SoundFileReader() = default;
    static std::unique_ptr<SoundFileReader> adopt (sf_private_tag* sound, const struct SF_INFO& info);

    sf_private_tag* sound = nullptr;
    double rate = 0.0;
    int channelCount = 0;
    juce::int64 frameCount = 0;
    int formatCode = 0;
    juce::int64 framesRead = 0;
    std::vector<float> interleaved;
    struct View;
    std::unique_ptr<View> view; // what libsndfile reads through, for a file opened as a view

    JUCE_DECLARE_NON_COPYABLE (SoundFileReader)
};
