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
// "22254.5454545 Hz", "1000001 Hz", "0.00001 Hz"; a rate that is not whole but would read so in 12 digits
// gets up to 21 ("44159.9999999999999999 Hz", which an AIFF header may give). Rates too small or too large
// to read so (only a damaged header gives them) are named by the bounds they lie beyond.
inline juce::String hertz (long double rate)
{
    if (std::isnan (rate))
        return "not a number (NaN)";
    if (std::isinf (rate))
        return rate > 0 ? "an infinite rate" : "a negative infinite rate";
    constexpr long double smallest = 1e-9L, largest = 1e15L;
    const auto magnitude = std::abs (rate);
    if (magnitude >= largest)
        return rate > 0 ? "more than 1000000000000000 Hz" : "less than -1000000000000000 Hz";
    if (magnitude > 0 && magnitude < smallest)
        return rate > 0 ? "between 0 and 0.000000001 Hz" : "between -0.000000001 and 0 Hz";
    const int wholeDigits = magnitude >= 1 ? int (std::floor (std::log10 (magnitude))) + 1 : 0;
    const auto plainly = [&] (int digits)
    {
        const int decimals = magnitude == 0 ? 0 : std::clamp (digits - wholeDigits, 0, 30);
        char text[96];
        std::snprintf (text, sizeof (text), "%.*Lf", decimals, rate);
        std::string plain (text);
        if (plain.find ('.') != std::string::npos)
        {
            plain.erase (plain.find_last_not_of ('0') + 1);
            if (plain.back() == '.')
                plain.pop_back();
        }
        return plain;
    };
    auto plain = plainly (12);
    if (plain.find ('.') == std::string::npos && rate != std::round (rate))
        plain = plainly (21);
    return plain + " Hz";
}
