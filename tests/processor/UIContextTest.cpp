#include "processor/UIContext.h"

#include <gtest/gtest.h>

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
    fifo.readIndex = 7;
    fifo.writeIndex = 2; // 5 frames queued, 5 slots free
    EXPECT_TRUE (fifo.push (frameOf (3.0f).data()));
    EXPECT_EQ (fifo.writeIndex.load(), 3);
    int available = 0;
    while (fifo.pop (out.data()))
        ++available;
    EXPECT_EQ (available, 6);

    fifo.push (frameOf (1.0f).data());
    const auto* storage = fifo.frames[0].data();
    fifo.reset (10);
    EXPECT_EQ (fifo.readIndex.load(), 0);
    EXPECT_EQ (fifo.writeIndex.load(), 0);
    EXPECT_FALSE (fifo.pop (out.data()));
    EXPECT_EQ (fifo.frames[0].data(), storage); // same size: storage stays in place

    fifo.push (frameOf (1.0f).data());
    fifo.clear();
    EXPECT_FALSE (fifo.pop (out.data()));
}

TEST (LevelRing, SaturatesAndWraps)
{
    LevelRing ring;
    ring.reset();
    ASSERT_EQ (ring.samples.size(), 4096u);
    std::vector<float> levels (5000, 0.5f);
    ring.write (levels.data(), 5000);
    EXPECT_EQ (ring.count.load(), 4096);
    EXPECT_EQ (ring.writeIndex.load(), 904);
    EXPECT_EQ (ring.readIndex.load(), 0);

    ring.reset();
    ring.write (levels.data(), 4096);
    EXPECT_EQ (ring.writeIndex.load(), 0);
    ring.write (levels.data(), 100);
    EXPECT_EQ (ring.count.load(), 4096);
}

TEST (LevelRing, ChannelMeans)
{
    LevelRing ring;
    ring.reset();
    const float left[] = {1.0f, 0.5f, -1.0f};
    const float right[] = {0.0f, 0.5f, 1.0f};
    const float* stereo[] = {left, right};
    ring.writeChannelMeans (stereo, 2, 3);
    EXPECT_EQ (ring.samples[0], 0.5f);
    EXPECT_EQ (ring.samples[1], 0.5f);
    EXPECT_EQ (ring.samples[2], 0.0f);
    const float* mono[] = {left};
    ring.writeChannelMeans (mono, 1, 3);
    EXPECT_EQ (ring.samples[3], 1.0f);
    EXPECT_EQ (ring.samples[5], -1.0f);
    EXPECT_EQ (ring.count.load(), 6);
    ring.writeChannelMeans (mono, 1, 0);
    EXPECT_EQ (ring.count.load(), 6);

    LevelRing unprepared;
    unprepared.writeChannelMeans (mono, 1, 3); // no storage yet: nothing happens
    EXPECT_EQ (unprepared.count.load(), 0);
}
