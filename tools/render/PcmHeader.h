#pragma once

#include "PcmLayout.h"
#include "RenderError.h"

#include <juce_core/juce_core.h>

#include "soundfile/SoundFileReader.h"

#include <optional>
#include <vector>

// What the chunks of an uncompressed WAV (RIFF or RF64) or AIFF file say, read before the decoder sees the
// file: how much audio the header claims and the file holds, and what a reader would take one way where
// another takes it otherwise (a second format or audio chunk, of which one reader takes the first and
// another the last; a chunk that hides the audio from some readers; a sample size that is not a whole number
// of bytes, packed otherwise than in bytes of its own).
struct PcmHeader
{
    unsigned channels = 0;         // as the file gives them
    double rate = 0.0;             // in Hz, as the file gives it
    std::string aiffRate;          // an AIFF file's rate as its 10 bytes give it; empty for WAV
    long double exactRate = 0.0L;  // the rate as the file gives it, which `rate` may round
    unsigned sampleBytes = 0;      // each sample's bytes, as the file holds them
    bool floatingPoint = false;    // or integers
    juce::int64 claimedFrames = 0; // samples per channel, as the header claims them
    juce::int64 audioFrames = 0;   // samples per channel that the audio chunk holds within the file
    juce::int64 heldFrames = 0;    // samples per channel that the file really holds (no more than claimed)
    juce::int64 audioStart = 0;    // where the first sample lies
    // A plain RIFF file as its top-level chunks say it, for libsndfile where it cannot read the file as it
    // lies (a format chunk after the audio, which it wants first; a 'LIST' 'adtl' that holds a 'fmt ' or
    // 'data' of its own, which it takes for the file's): its format chunk, then its audio; empty for any
    // other file.
    std::vector<SoundFileReader::Piece> topLevelOnly;
    // Why the file cannot be read as it is meant to be, as the rest of a sentence about it ("has no 'data'
    // chunk; the file is damaged"); empty when it can.
    juce::String problem;

    // Nothing for a file that is neither WAV nor AIFF.
    static std::optional<PcmHeader> read (const juce::File& file);

private:
    // Refuses samples that cannot be read and a rate that no audio has (a HeaderRefusal).
    void takeSamples (const PcmFormat& format);
};
