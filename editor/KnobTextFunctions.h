#pragma once
#include <juce_core/juce_core.h>

// Value texts of the knobs that do not show their parameter's own text: the band offsets (signed, to
// tenths) and the main reduction (decibels, "INF" at the top).
juce::String offsetTextFromValue (double value, int decimalsForPositive);
double offsetValueFromText (const juce::String& text, const juce::String& unitCharacters);
juce::String reductionTextFromValue (double value);
double reductionValueFromText (const juce::String& text);
