#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// An input that can be read only once, as it comes: a pipe from another program (`<(sox ...)`, `... |
// quellar2-render /dev/stdin`) or a socket. The checks and the decoder read a file more than once, so it is
// copied whole into a temporary file that has no name: it is read through its descriptor and disappears
// however the tool ends.
class StreamedInput
{
public:
    // The copy of `file` when it is such a stream; nothing for anything else (a regular file, a device).
    // `given` is the name as the user gave it, for the refusals.
    static std::unique_ptr<StreamedInput> copyIfStream (const juce::File& file, const juce::String& given);
    // The standard input as a file (INPUT "-"): copied from where it stands, not opened again.
    static juce::File standardInput() { return juce::File ("/dev/stdin"); }
    ~StreamedInput();

    // The copy, as a name that every reader can open while this object lives.
    juce::File copy() const;

private:
    explicit StreamedInput (int copyDescriptor) : descriptor (copyDescriptor) {}

    int descriptor;

    JUCE_DECLARE_NON_COPYABLE (StreamedInput)
};
