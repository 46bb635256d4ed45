#pragma once

#include "visualisation/LiveWaveformComponent.h"

// Where the waveform display draws what its traces hold.

// Index of the newest point of a channel whose maximum is at least the threshold (-1 when none).
inline int newestLoudPoint (const WaveformChannel& channel, float threshold)
{
    for (int back = 0; back < channel.levels.size(); ++back)
    {
        const int index = (channel.nextIndex.load() - back + channel.levels.size()) % channel.levels.size();
        if (channel.levels[index].getEnd() >= threshold)
            return index;
    }
    return -1;
}

// x position (in points from the left) at which a stored point is drawn in the given trace.
inline int drawnPosition (const LiveWaveformComponent& w, int channelIndex, int pointIndex)
{
    const auto& channel = *w.channels[channelIndex];
    const int start = channel.nextIndex.load() + (channelIndex == 1 ? w.latencyPoints : 0);
    // Trace point i shows entry (start + i + 1) mod 600.
    return ((pointIndex - start - 1) % 600 + 600) % 600;
}
