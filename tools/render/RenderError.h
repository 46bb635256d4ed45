#pragma once

#include <juce_core/juce_core.h>

#include <string>

// Any problem the user can fix: reported as one line on stderr, exit status 2, no output file.
struct RenderError
{
    std::string message;
};

[[noreturn]] inline void fail (const juce::String& message)
{
    throw RenderError{message.toStdString()};
}
