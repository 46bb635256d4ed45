#pragma once

#include "processor/UIContext.h"

#include <algorithm>
#include <vector>

// Consumer-side rules of the display queues and level rings. Everything here runs on the message thread,
// the single consumer; it moves only what the consumer owns, never a producer's index.

// Drops every frame waiting in the queue by moving the read index up to the write index.
inline void discardWaitingFrames (FrameFifo& fifo) noexcept
{
    fifo.clear();
}

// Takes the oldest waiting frame into destination (as much of it as destination holds) and returns whether
// a frame was there. The slot is copied before the read index moves, so the producer never overwrites it.
inline bool takeFrame (FrameFifo& fifo, std::vector<float>& destination) noexcept
{
    return fifo.pop (destination.data(), destination.size());
}

// Takes the same number of levels from both rings, the oldest waiting in each, first all from the input
// ring and then all from the output ring, so that input and output stay sample-paired. Returns how many
// were taken from each. Preparation resets both rings; while only one of them has been reset, their
// generations differ and nothing is taken.
template <typename InputSink, typename OutputSink>
int readPairedLevels (LevelRing& input, LevelRing& output, InputSink&& toInput, OutputSink&& toOutput)
{
    const auto in = input.unread();
    const auto out = output.unread();
    if (in.generation != out.generation)
        return 0;

    const int n = std::min (in.count, out.count);
    if (n <= 0)
        return 0;

    for (int i = 0; i < n; ++i)
        toInput (input.levelAt (in.start + i));
    for (int i = 0; i < n; ++i)
        toOutput (output.levelAt (out.start + i));
    input.markRead (in, n);
    output.markRead (out, n);
    return n;
}
