#pragma once

#include "StreamedInput.h"

#include "soundfile/SoundFileReader.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <string>
#include <vector>

// INPUT as the renderer takes it: a WAV, AIFF or FLAC file, a pipe, or the standard input, its header and
// frames looked at before its audio is trusted. A file that cannot be read as it is meant to be is refused
// (a RenderError) with one line that names it and says why; what is read despite a fault is said in a
// warning.
struct InputFile
{
    // `given`: the name as the user gave it. `standardInputClosed`: the standard input was closed when the
    // tool started (and has been opened onto /dev/null since).
    static InputFile open (const juce::String& given, bool standardInputClosed);

    // The next `count` samples into `block` from its start; a decoder that stops short (lost sync, a damaged
    // frame, a failed read) refuses the render rather than leave the rest shifted or silent.
    void read (juce::AudioBuffer<float>& block, int count);

    // Refuses an input of other than one or two channels.
    [[noreturn]] static void refuseChannels (const juce::String& given, juce::int64 count);

    juce::String given;
    std::unique_ptr<StreamedInput> streamed; // what the reader reads, for an input that could be read once
    std::unique_ptr<SoundFileReader> reader;
    int channels = 0;
    double rate = 0.0;            // in Hz, as the file gives it (an AIFF rate need not be whole)
    std::string aiffRate;         // an AIFF file's rate as its 10 bytes give it, for an AIFF output
    long double exactRate = 0.0L; // the rate as the file gives it, which `rate` may round
    juce::int64 claimed = 0;      // samples per channel, as the header claims them
    juce::int64 length = 0;       // and as the file holds them: what is rendered
    // Each a whole line after "warning: ", to be printed once every check has passed: the audio the file
    // lacks or holds beyond its claim.
    std::vector<juce::String> warnings;

private:
    juce::int64 done = 0;
    juce::String damagedBlock; // FramesHeld::damagedBlock
};
