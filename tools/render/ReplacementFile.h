#pragma once

#include "CheckedFileStream.h"
#include "Destination.h"

#include <memory>
#include <string>

// A new version of a destination, written to a temporary file beside it and moved into its place only once
// it is complete and checked, so that a failure leaves the old file (or none) as it was. The new file keeps
// the old one's permissions and, where allowed, its owner; a new name gets the usual ones (0666 less the
// umask). The temporary file goes on every error and on the signals that TemporaryFiles handles.
class ReplacementFile
{
public:
    explicit ReplacementFile (const Destination& destination);
    ~ReplacementFile();

    CheckedFileStream& stream() { return *out; }

    // Closes the temporary file; a failure in writing it (now or earlier) ends the render.
    void finish();

    // Ends the render with the failure that the stream met ("cannot write output file '...' (reason)").
    [[noreturn]] void failWriting() const;

    // Moves the finished file into place, provided the destination is still a regular file or free.
    void moveIntoPlace();

private:
    void discard();

    const Destination destination;
    std::string temporaryPath;
    int slot = -1;
    std::unique_ptr<CheckedFileStream> out;

    JUCE_DECLARE_NON_COPYABLE (ReplacementFile)
};
