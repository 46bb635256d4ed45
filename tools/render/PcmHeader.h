#pragma once

#include "PcmLayout.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <optional>

// What the chunks of an uncompressed WAV (RIFF or RF64) or AIFF file say, read before JUCE's reader sees the
// file: how much audio the header claims and the file holds, and what JUCE's reader would take wrongly (a
// sample size that is not a whole number of bytes, which it decodes as silence; a frame count of 2^31 or
// more, which it reads as negative; a 64-bit size that overflows its arithmetic; a second format or audio
// chunk, of which it takes the last).
struct PcmHeader
{
    unsigned channels = 0;         // as the file gives them (JUCE's reader takes 32768 and more as negative)
    juce::int64 claimedFrames = 0; // samples per channel, as the header claims them
    juce::int64 heldFrames = 0;    // samples per channel that the file really holds
    juce::int64 readerFrames = 0;  // the length that JUCE's reader finds in this header
    // Why the file cannot be read as it is meant to be, as the rest of a sentence about it ("has no 'data'
    // chunk; the file is damaged"); empty when it can.
    juce::String problem;

    // Nothing for a file that is neither WAV nor AIFF.
    static std::optional<PcmHeader> read (const juce::File& file);

    // The file as JUCE's reader is to see it: samples of 20 or 12 bits, left-justified in containers of 3 or
    // 2 bytes, are given as samples of the container's size, which reads them exactly.
    std::unique_ptr<juce::InputStream> openForReader (const juce::File& file) const;

private:
    // Refuses samples that cannot be read (a HeaderRefusal), and gives a sample size that is not a whole
    // number of bytes as the size of its container.
    void takeSamples (const PcmFormat& format);

    juce::int64 patchAt = -1; // where the sample size is given otherwise, two bytes in the file's byte order
    unsigned char patch[2] = {};
};
