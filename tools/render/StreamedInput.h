#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// An input that can be read only once, as it comes: a pipe from another program (`<(sox ...)`, `... |
// quellar2-render -`), a socket handed over as the standard input, or a file redirected into the standard
// input that is to be read from where it stands. The checks and the decoder read a file more than once, so it
// is copied whole into a temporary file that has no name: it is read through its descriptor and disappears
// however the tool ends. In a stream, a length that the writer could not know (a placeholder) is replaced in
// the copy by what arrived.
class StreamedInput
{
public:
    // What is copied: what a program writes as it goes (a pipe, a socket), whose placeholder lengths are
    // replaced, or the rest of a file, whose every length is a claim, as in any file.
    enum class Source
    {
        stream,
        restOfAFile
    };

    // The copy of what `descriptor` gives from where it stands; `given` names the input and `what` says what
    // it is ("a pipe"), for the refusals.
    static std::unique_ptr<StreamedInput> copy (int descriptor, const juce::String& given,
                                                const juce::String& what, Source source = Source::stream);
    // Whether a name given as INPUT is the standard input: "-", as for sox and flac, or a name that leads
    // to its descriptor (/dev/stdin, /dev/fd/0, /proc/self/fd/0).
    static bool namesStandardInput (const juce::String& given);
    // The folder the copy goes to: $TMPDIR, else (unset or empty) /tmp.
    static std::string temporaryFolder();
    ~StreamedInput();

    // The copy, as a name that every reader can open while this object lives.
    juce::File file() const;

private:
    explicit StreamedInput (int copyDescriptor) : descriptor (copyDescriptor) {}

    int descriptor;

    JUCE_DECLARE_NON_COPYABLE (StreamedInput)
};
