#pragma once

#include <juce_core/juce_core.h>

// A program that writes a WAV or AIFF file into a pipe gives its length before it knows it, and cannot go
// back to fill it in: it writes a placeholder (0 or all ones, as ffmpeg does; sox's 0x7ffff000 bytes of WAV
// audio, or 0x7f000000 bytes' worth of AIFF frames). In the copy of what a pipe carried (a file of the tool's
// own, open at `descriptor`), such a length is replaced by what arrived, so that every reader takes the audio
// as it is; a length that is not a placeholder is a claim, and stays as it was. `given` names the input for
// the refusal of more audio than the header can give.
namespace PlaceholderLengths
{
void settle (int descriptor, const juce::String& given);
}
