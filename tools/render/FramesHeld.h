#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <optional>

// The samples per channel to render from an input: as many as its header claims, but never more than the
// file holds (a header can claim billions in a file of a few bytes). Nothing when a FLAC file's frames
// cannot be counted.
std::optional<juce::int64> framesToRender (const juce::File& file, const juce::AudioFormatReader& reader);
