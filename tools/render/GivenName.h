#pragma once

#include <juce_core/juce_core.h>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

// Why the system reaches nothing by a name as it was given, where a part of it that should be a folder is
// not one ("in.wav/", "in.wav/."): the path JUCE makes of such a name drops that ending and names the file.
// Empty where the name leads somewhere, or fails for another reason.
inline juce::String notAFolderOnTheWay (const juce::String& given)
{
    struct stat status = {};
    if (::stat (given.toRawUTF8(), &status) == 0 || errno != ENOTDIR)
        return {};
    return std::strerror (ENOTDIR);
}
