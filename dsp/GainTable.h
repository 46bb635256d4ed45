#pragma once
#include <juce_dsp/juce_dsp.h>

// The gain curve: for a signal-to-reverberation ratio in dB, with xi = 10^(dB/10), the gain
// xi / (1 + xi) * exp(E1(xi) / 2), E1 being the exponential integral.
float gainFunction (float dB);

// Exponential integral E1(xi) in extended precision (series up to 5, continued fraction above).
long double exponentialIntegral (long double xi);

// The process-wide table of gainFunction over -60 to 40 dB with 4096 points. The first call builds it
// (the others wait for it); later calls only test the already set guard.
const juce::dsp::LookupTableTransform<float>& gainTable();

// Builds the table if no one has yet (the processor's construction calls this, so that the audio
// thread never does the 4096 evaluations).
void initialiseGainTable();

// Linear interpolation of the table at d, clamped to -60 to 40 dB.
inline float lookUpGain (const juce::dsp::LookupTableTransform<float>& table, float d) noexcept
{
    return table.processSample (d);
}
