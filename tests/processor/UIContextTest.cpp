#include "processor/UIContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{
std::vector<float> frameOf (float value)
{
    return std::vector<float> (kDisplayBins, value);
}
} // namespace

TEST (FrameFifo, HoldsOneFrameLessThanItsSlots)
{
    FrameFifo fifo;
    fifo.reset (10);
    for (int i = 0; i < 9; ++i)
        EXPECT_TRUE (fifo.push (frameOf (float (i)).data())) << i;
    EXPECT_FALSE (fifo.push (frameOf (99.0f).data()));

    std::vector<float> out (kDisplayBins);
    ASSERT_TRUE (fifo.pop (out.data()));
    EXPECT_EQ (out[0], 0.0f);
    EXPECT_EQ (out[333], 0.0f);
    EXPECT_TRUE (fifo.push (frameOf (9.0f).data()));
    EXPECT_FALSE (fifo.push (frameOf (10.0f).data()));

    for (int i = 1; i <= 9; ++i)
    {
        ASSERT_TRUE (fifo.pop (out.data()));
        EXPECT_EQ (out[100], float (i));
    }
    EXPECT_FALSE (fifo.pop (out.data()));

    FrameFifo gains;
    gains.reset (5);
    int accepted = 0;
    for (int i = 0; i < 10; ++i)
        accepted += gains.push (frameOf (1.0f).data()) ? 1 : 0;
    EXPECT_EQ (accepted, 4);
}

TEST (FrameFifo, WrappedIndicesAndResets)
{
    FrameFifo fifo;
    std::vector<float> out (kDisplayBins);
    // Before the first reset nothing is stored and nothing comes out.
    EXPECT_FALSE (fifo.push (frameOf (1.0f).data()));
    EXPECT_FALSE (fifo.pop (out.data()));

    fifo.reset (10);
    EXPECT_FALSE (fifo.pop (out.data())); // the consumer has seen the reset
    fifo.readIndex = 7;
    fifo.writeIndex = 2; // 5 frames queued, 5 slots free
    EXPECT_TRUE (fifo.push (frameOf (3.0f).data()));
    EXPECT_EQ (fifo.writeIndex.load(), 3);
    int available = 0;
    while (fifo.pop (out.data()))
        ++available;
    EXPECT_EQ (available, 6);

    fifo.push (frameOf (1.0f).data());
    fifo.reset (10);
    EXPECT_EQ (fifo.writeIndex.load(), 0);
    EXPECT_FALSE (fifo.pop (out.data()));
    EXPECT_EQ (fifo.readIndex.load(), 0); // moved by the consumer, not by the reset

    fifo.push (frameOf (1.0f).data());
    fifo.clear();
    EXPECT_FALSE (fifo.pop (out.data()));
}

// A reset may come from the preparing thread while the display reads the slots: the storage exists from
// construction and no reset, the first included and whatever its size, moves or frees it.
TEST (FrameFifo, ResetsNeverMoveTheSlots)
{
    FrameFifo fifo;
    ASSERT_EQ (fifo.frames.size(), size_t (FrameFifo::maxFrames));
    std::vector<const float*> storage;
    for (const auto& slot : fifo.frames)
    {
        ASSERT_EQ (slot.size(), size_t (kDisplayBins));
        storage.push_back (slot.data());
    }
    for (int frames : {10, 5, 1, 10, 50})
    {
        fifo.reset (frames);
        EXPECT_EQ (fifo.capacity(), std::min (frames, FrameFifo::maxFrames));
        ASSERT_EQ (fifo.frames.size(), storage.size());
        for (size_t i = 0; i < storage.size(); ++i)
            EXPECT_EQ (fifo.frames[i].data(), storage[i]) << "slot " << i << " after a reset to " << frames;
    }
}

// Preparation resets a queue on its own thread while the display may be inside a pop: the pop's late store
// of its read index must not make the display take stale frames afterwards.
TEST (FrameFifo, ResetDuringAPopDeliversOnlyFramesPushedAfterIt)
{
    FrameFifo fifo;
    fifo.reset (10);
    for (int i = 0; i < 5; ++i)
        fifo.push (frameOf (float (i)).data());
    std::vector<float> out (kDisplayBins);
    fifo.pop (out.data());
    fifo.pop (out.data());

    // A pop in flight: it has loaded its read index and copied the slot when the reset comes; it then
    // stores the index it computed.
    const int inFlight = fifo.readIndex.load();
    fifo.reset (10);
    fifo.readIndex.store (inFlight + 1);

    EXPECT_TRUE (fifo.push (frameOf (100.0f).data()));
    EXPECT_TRUE (fifo.push (frameOf (101.0f).data()));
    std::vector<float> taken;
    while (fifo.pop (out.data()))
        taken.push_back (out[0]);
    EXPECT_EQ (taken, (std::vector<float>{100.0f, 101.0f}));
}

// Written with distinct values, so that a level stored at the wrong position or in the wrong order shows.
TEST (LevelRing, SaturatesAndWraps)
{
    LevelRing ring;
    ring.reset();
    std::vector<float> levels (5000);
    for (size_t i = 0; i < levels.size(); ++i)
        levels[i] = float (i);
    ring.write (levels.data(), 5000);
    EXPECT_EQ (ring.count(), 4096);
    EXPECT_EQ (ring.writePosition(), 904);
    // Positions 0 to 903 hold the second lap (4096 to 4999), the rest is still the first lap's 904 to 4095.
    EXPECT_EQ (ring.levelAt (0), 4096.0f);
    EXPECT_EQ (ring.levelAt (903), 4999.0f);
    EXPECT_EQ (ring.levelAt (904), 904.0f);
    EXPECT_EQ (ring.levelAt (4095), 4095.0f);
    // What waits is the newest 4096, from the oldest held.
    const auto unread = ring.unread();
    EXPECT_EQ (unread.start, 904);
    EXPECT_EQ (unread.count, 4096);

    ring.reset();
    EXPECT_EQ (ring.levelAt (0), 0.0f);
    EXPECT_EQ (ring.count(), 0);
    ring.write (levels.data(), 4096);
    EXPECT_EQ (ring.writePosition(), 0);
    EXPECT_EQ (ring.levelAt (4095), 4095.0f);
    ring.write (levels.data() + 10, 100);
    EXPECT_EQ (ring.count(), 4096);
    EXPECT_EQ (ring.writePosition(), 100);
    EXPECT_EQ (ring.levelAt (0), 10.0f);
    EXPECT_EQ (ring.levelAt (99), 109.0f);
    EXPECT_EQ (ring.unread().start, 100);
}

TEST (LevelRing, ChannelMeans)
{
    LevelRing ring;
    ring.reset();
    const float left[] = {1.0f, 0.5f, -1.0f};
    const float right[] = {0.0f, 0.5f, 1.0f};
    const float* stereo[] = {left, right};
    ring.writeChannelMeans (stereo, 2, 3);
    EXPECT_EQ (ring.levelAt (0), 0.5f);
    EXPECT_EQ (ring.levelAt (1), 0.5f);
    EXPECT_EQ (ring.levelAt (2), 0.0f);
    const float* mono[] = {left};
    ring.writeChannelMeans (mono, 1, 3);
    EXPECT_EQ (ring.levelAt (3), 1.0f);
    EXPECT_EQ (ring.levelAt (5), -1.0f);
    EXPECT_EQ (ring.count(), 6);
    ring.writeChannelMeans (mono, 1, 0);
    EXPECT_EQ (ring.count(), 6);

    LevelRing unprepared;
    unprepared.writeChannelMeans (mono, 1, 3); // no storage yet: nothing happens
    EXPECT_EQ (unprepared.count(), 0);
    EXPECT_FALSE (unprepared.isPrepared());
}
