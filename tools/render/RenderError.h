#pragma once

#include <juce_core/juce_core.h>

#include <sstream>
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

// A rate as it is named in messages: "48000 Hz", "22254.5454545 Hz", "1000001 Hz", "nan Hz".
inline juce::String hertz (double rate)
{
    std::ostringstream text;
    text.precision (12);
    text << rate << " Hz";
    return text.str();
}
