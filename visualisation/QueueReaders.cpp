/*
 * Consumer-side reads of a frame queue and a level ring: each copies from the read index and then
 * moves only that index on, wrapping at the end.
 */
#include "visualisation/QueueReaders.h"

#include <algorithm>

bool takeFrame (FrameFifo& fifo, std::vector<float>& destination) noexcept
{
    const int n = fifo.capacity();
    if (n <= 0)
        return false;

    const int r = fifo.readIndex.load();
    const int w = fifo.writeIndex.load();
    // With n = 8, r = 6 and w = 2, 8 - 4 = 4 frames wait; r equal to w means none.
    const int available = w >= r ? w - r : n - (r - w);
    // An index outside the slots can only come from a queue being resized under us: take nothing.
    if (available < 1 || r < 0 || r >= n)
        return false;

    const auto& slot = fifo.frames[static_cast<size_t> (r)];
    const auto count = std::min (slot.size(), destination.size());
    std::copy (slot.begin(), slot.begin() + static_cast<std::ptrdiff_t> (count), destination.begin());
    fifo.readIndex.store (r + 1 < n ? r + 1 : 0);
    return true;
}

float takeLevel (LevelRing& ring) noexcept
{
    const int size = static_cast<int> (ring.samples.size());
    if (size == 0)
        return 0.0f;

    int r = ring.readIndex.load();
    // A read index out of range restarts at slot 0.
    if (r < 0 || r >= size)
        r = 0;
    const float value = ring.samples[static_cast<size_t> (r)];
    ring.readIndex.store (r + 1 < size ? r + 1 : 0);
    // count drops by one per level taken; pairedLevelCount uses the smaller of the two counts,
    // never below 0.
    ring.count.fetch_sub (1);
    return value;
}

int pairedLevelCount (const LevelRing& input, const LevelRing& output) noexcept
{
    if (input.samples.empty() || output.samples.empty())
        return 0;
    return std::max (0, std::min (input.count.load(), output.count.load()));
}
