#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <sys/stat.h>

// A file that the tool is to write, checked before any work starts: a regular file, reached through any
// symbolic links (which stay as they are), or a new name in an existing folder. Anything else (a folder,
// a named pipe, a device, a socket) is refused, so that it is left as it is.
struct Destination
{
    juce::String given; // the name as the user gave it, for messages
    juce::String role;  // "output file", "state file to save"
    std::string path;   // the file itself, links followed
    bool exists = false;
    struct stat existing = {}; // the file as it was found, when it exists

    // `folderRole` names the folder in the message when it is missing ("output folder").
    static Destination check (const juce::File& file, const juce::String& given, const juce::String& role,
                              const juce::String& folderRole);

    // Why a file of this type must not be replaced ("is a device, not a regular file"); empty for a
    // regular file.
    static juce::String refusal (mode_t type);

    // "<role> '<given>' <text>", for messages about this destination.
    juce::String describe (const juce::String& text) const;
    // "cannot write <role> '<given>' (<reason>)"; without the brackets when the reason is empty.
    juce::String cannotWrite (const juce::String& reason) const;
};
