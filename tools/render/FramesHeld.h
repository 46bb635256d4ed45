#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <optional>

struct FramesHeld
{
    juce::int64 count = 0; // samples per channel
    // What makes the header unusable, as the rest of a sentence about the file ("has FLAC stream
    // information (...) that does not match its audio (...)..."); empty for a usable header.
    juce::String damage;
};

// The samples per channel to render from a FLAC file: as many as its header claims, but never more than its
// frames hold (a header can claim billions in a file of a few bytes). Nothing when its frames cannot be
// counted. (WAV and AIFF files: PcmHeader.)
std::optional<FramesHeld> framesToRender (const juce::File& file, const juce::AudioFormatReader& reader);
