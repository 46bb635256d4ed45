#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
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

// A rate as it is named in messages, in plain decimals of up to 12 significant digits: "48000 Hz",
// "22254.5454545 Hz", "1000001 Hz", "0.00001 Hz". Rates too small or too large to read so (only a damaged
// header gives them) are named by the bounds they lie beyond.
inline juce::String hertz (double rate)
{
    if (std::isnan (rate))
        return "not a number (NaN)";
    if (std::isinf (rate))
        return rate > 0 ? "an infinite rate" : "a negative infinite rate";
    constexpr double smallest = 1e-9, largest = 1e15;
    const auto magnitude = std::abs (rate);
    if (magnitude >= largest)
        return rate > 0 ? "more than 1000000000000000 Hz" : "less than -1000000000000000 Hz";
    if (magnitude > 0 && magnitude < smallest)
        return rate > 0 ? "between 0 and 0.000000001 Hz" : "between -0.000000001 and 0 Hz";
    const int wholeDigits = magnitude >= 1 ? int (std::floor (std::log10 (magnitude))) + 1 : 0;
    const int decimals = magnitude == 0 ? 0 : std::clamp (12 - wholeDigits, 0, 21);
    char text[64];
    std::snprintf (text, sizeof (text), "%.*f", decimals, rate);
    std::string plain (text);
    if (plain.find ('.') != std::string::npos)
    {
        plain.erase (plain.find_last_not_of ('0') + 1);
        if (plain.back() == '.')
            plain.pop_back();
    }
    return plain + " Hz";
}
