/*
 * Converts knob values to display text and back. Offsets are rounded to tenths and always signed.
 * Reductions are shown in decibels, and anything above 39.9 is shown as INF, which reads back as
 * 40.
 */
#include "editor/KnobTextFunctions.h"

#include <cmath>

juce::String offsetTextFromValue (double value, int decimalsForPositive)
{
    double v = std::round (value * 10.0) / 10.0;
    if (v == 0.0)
        v = 0.0; // a tenth-rounded -0.04 is shown as +0, not -0

    if (v >= 0.0)
        return "+" + (decimalsForPositive > 0 ? juce::String (v, decimalsForPositive) : juce::String (v));
    return juce::String (v);
}

double offsetValueFromText (const juce::String& text, const juce::String& unitCharacters)
{
    return text.removeCharacters (unitCharacters).removeCharacters ("+").getDoubleValue();
}

juce::String reductionTextFromValue (double value)
{
    if (value > 39.9)
        return "INF";
    return juce::String (value) + "dB";
}

double reductionValueFromText (const juce::String& text)
{
    if (text.compareIgnoreCase ("INF") == 0)
        return 40.0;
    return text.removeCharacters ("dB").getDoubleValue();
}
