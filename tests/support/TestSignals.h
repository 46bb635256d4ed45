#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <random>

// Seeded white noise in ±0.5, the common test signal of the processor and host tests.
inline juce::AudioBuffer<float> noise (int channels, int length, unsigned seed)
{
    juce::AudioBuffer<float> buffer (channels, length);
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
    for (int c = 0; c < channels; ++c)
        for (int s = 0; s < length; ++s)
            buffer.setSample (c, s, dist (rng));
    return buffer;
}
