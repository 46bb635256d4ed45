#pragma once

#include "processor/UIContext.h"

#include <vector>

// Consumer-side rules of the display queues and level rings. Everything here runs on the message thread,
// the single consumer; it moves only read indices and lowers only fill counts, never a producer's index.

// Drops every frame waiting in the queue by moving the read index up to the write index.
inline void discardWaitingFrames (FrameFifo& fifo) noexcept
{
    fifo.readIndex.store (fifo.writeIndex.load());
}

// Takes the oldest waiting frame into destination (sized to hold at least one slot) and returns whether a
// frame was there. The slot is copied before the read index moves, so the producer never overwrites it.
bool takeFrame (FrameFifo& fifo, std::vector<float>& destination) noexcept;

// Takes the oldest unread level of a ring: returns the sample at the read index, advances it and lowers
// the fill count by one. Only call it when the count is above zero.
float takeLevel (LevelRing& ring) noexcept;

// Number of levels that can be taken from both rings alike: the smaller of their fill counts (0 when a
// ring has no storage yet).
int pairedLevelCount (const LevelRing& input, const LevelRing& output) noexcept;

// Takes the same number of levels from both rings, first all from the input ring and then all from the
// output ring, so that input and output stay sample-paired. Returns how many were taken from each.
template <typename InputSink, typename OutputSink>
int readPairedLevels (LevelRing& input, LevelRing& output, InputSink&& toInput, OutputSink&& toOutput)
{
    const int n = pairedLevelCount (input, output);
    if (n <= 0)
        return 0;

    for (int i = 0; i < n; ++i)
        toInput (takeLevel (input));
    for (int i = 0; i < n; ++i)
        toOutput (takeLevel (output));
    return n;
}
