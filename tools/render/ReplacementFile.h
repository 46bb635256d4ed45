#pragma once

#include "CheckedFileStream.h"
#include "Destination.h"

#include <initializer_list>
#include <memory>
#include <string>
#include <sys/stat.h>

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

    // Moves finished files (null ones skipped) into place together: every one replaces its destination, or
    // none does. Each destination must still be a regular file or free. When one cannot be moved, those
    // already moved are put back as they were: the very file that was there (kept meanwhile by a second
    // name), or no file at a new name. The handled signals wait until it is over, so that one arriving
    // meanwhile finds either all files or none replaced.
    static void moveIntoPlace (std::initializer_list<ReplacementFile*> files);

private:
    void discard();
    void keepWhatIsThere();
    void moveOne();
    bool putBack();
    void dropKept();
    // ": its old version is '<kept name>'", for a message, and that name then stays; empty when no old
    // version is kept.
    juce::String keptOldVersion();

    const Destination destination;
    std::string temporaryPath;
    int slot = -1;
    std::unique_ptr<CheckedFileStream> out;

    // The destination as the commit found it: the file there (when there was one), kept by a second name
    // until the commit is over. Where a second name cannot be made (a file system without hard links, or a
    // link that the kernel refuses) the new file and the old swap names at once, and the old one is then
    // moved to that name; where they cannot swap either, the old file is moved aside to that name, just
    // before the new one takes its place.
    bool hadFile = false;
    struct stat found = {};
    std::string keptPath;
    bool keptByLink = false;
    bool keptForGood = false;
    bool moved = false;
    struct stat placed = {}; // the new file, once moved

    JUCE_DECLARE_NON_COPYABLE (ReplacementFile)
};
