/*
 * Checks a path the tool is to write before any work starts, and returns it with its resolved path
 * and, when it exists, its status. It refuses a name ending in '/', '.' or '..', a missing parent
 * folder, a dangling link and anything that is not a regular file, through `fail`. Symbolic links
 * are followed to their target with `realpath`, and the link itself is left in place. `describe`
 * and `cannotWrite` build every message from the role and the name as given.
 */
#include "Destination.h"

#include "RenderError.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

Destination Destination::check (const juce::File& file, const juce::String& given, const juce::String& role,
                                const juce::String& folderRole)
{
    Destination destination{given, role, file.getFullPathName().toStdString()};
    // "new.wav/" (or "new.wav/.") can name only a folder, although the full path made of it names the file.
    const auto lastPart = given.fromLastOccurrenceOf ("/", false, false);
    if (given.endsWithChar ('/') || lastPart == "." || lastPart == "..")
        fail (destination.describe ("ends in '" + (given.endsWithChar ('/') ? "/" : lastPart) +
                                    "', so it can name only a folder, not a file"));
    // `lstat` reports a link itself rather than its target, so a link is caught before it is
    // followed.
    struct stat link = {};
    if (::lstat (destination.path.c_str(), &link) != 0)
    {
        // ENOENT alone means a new name, which needs only an existing folder; any other error
        // refuses.
        if (errno != ENOENT)
            fail (destination.cannotWrite (std::strerror (errno)));
        const auto folder = file.getParentDirectory();
        if (!folder.isDirectory())
            fail (folderRole + " '" + folder.getFullPathName() + "' does not exist");
        return destination;
    }

    destination.existing = link;
    if (S_ISLNK (link.st_mode))
    {
        char target[PATH_MAX];
        // `stat` follows the link, so `existing` now describes the target.
        if (::stat (destination.path.c_str(), &destination.existing) != 0)
            fail (errno == ENOENT ? destination.describe ("is a symbolic link to nothing")
                                  : destination.cannotWrite (std::strerror (errno)));
        const bool named = ::realpath (destination.path.c_str(), target) != nullptr;
        // errno is saved at once because the `refusal` and `describe` calls below may change it.
        const int whyNotNamed = errno;
        // A pipe that has no name (/dev/stdout into `|`, `<(cat)`) is reached through a descriptor's link,
        // which leads to no path.
        if (!named && S_ISFIFO (destination.existing.st_mode))
            fail (destination.describe ("is a pipe, not a regular file"));
        // A target of the wrong type is named by its type ("is a device...") rather than by the
        // failure of `realpath`.
        if (const auto why = refusal (destination.existing.st_mode); why.isNotEmpty())
            fail (destination.describe (why));
        if (!named)
            fail (destination.cannotWrite (std::strerror (whyNotNamed)));
        // Later writes go to the resolved target, so the link stays as it is.
        destination.path = target;
    }
    const auto why = refusal (destination.existing.st_mode);
    if (why.isNotEmpty())
        fail (destination.describe (why));
    destination.exists = true;
    return destination;
}

juce::String Destination::refusal (mode_t type)
{
    if (S_ISREG (type))
        return {};
    // For example, a character or block device gives "is a device, not a regular file".
    const auto kind = S_ISDIR (type)                     ? "a folder"
                      : S_ISFIFO (type)                  ? "a named pipe"
                      : S_ISCHR (type) || S_ISBLK (type) ? "a device"
                      : S_ISSOCK (type)                  ? "a socket"
                      : S_ISLNK (type)                   ? "a symbolic link"
                                                         : "something else";
    return juce::String ("is ") + kind + ", not a regular file";
}

juce::String Destination::describe (const juce::String& text) const
{
    return role + " '" + given + "' " + text;
}

juce::String Destination::cannotWrite (const juce::String& reason) const
{
    return "cannot write " + role + " '" + given + "'" + (reason.isNotEmpty() ? " (" + reason + ")" : "");
}
