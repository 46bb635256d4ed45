#pragma once

#include <juce_core/juce_core.h>

#include <optional>

struct FramesHeld
{
    juce::int64 count = 0; // samples per channel
    // What makes the file unusable, as the rest of a sentence about it ("has FLAC stream information (...)
    // that does not match its audio (...)...", a damaged frame with audio after it); empty for a usable one.
    juce::String damage;
    // Where the stream ("fLaC" and its stream information) starts in the file; -1 where it was not found.
    juce::int64 streamStart = -1;
    // The stream information gives no length (a total of 0, as an encoder writing to a pipe leaves it):
    // `count` is what the frames hold, and nothing was claimed.
    bool lengthUnknown = false;
    // Samples per channel in all the whole frames, whatever the stream information claims.
    juce::int64 framesHold = 0;
    // Bytes after the last whole frame (after the metadata, where none is whole) that are neither padding nor
    // an ID3v1 tag: the remains of a frame cut off or damaged past reading, whose audio is lost. 0 for none.
    juce::int64 strayBytes = 0;
    bool strayStartsFrame = false; // they start as a frame does (a frame cut off)
    // A metadata block that claims more than it holds (a comment block that claims billions of comments), as
    // the rest of a sentence about the file; empty for none. The frames are counted past it, as libFLAC
    // passes over it by its size, but libsndfile reads into it: this names the damage where it stops there.
    juce::String damagedBlock;
};

// The samples per channel to render from a FLAC file: as many as its header claims (`claimed`), but never
// more than its frames hold (a header can claim billions in a file of a few bytes). Nothing when its frames
// cannot be counted. (WAV and AIFF files: PcmHeader.)
std::optional<FramesHeld> framesToRender (const juce::File& file, juce::int64 claimed);

// Whether a file is FLAC in an Ogg container, which libsndfile does not decode.
bool isOggFlac (const juce::File& file);
