#include "processor/UIContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <thread>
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
    FrameFifo fifo (10);
    fifo.reset();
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

    FrameFifo gains (5);
    gains.reset();
    int accepted = 0;
    for (int i = 0; i < 10; ++i)
        accepted += gains.push (frameOf (1.0f).data()) ? 1 : 0;
    EXPECT_EQ (accepted, 4);
}

// What the display takes from a queue, frame by frame: pops until the queue is empty (or gives more than
// it can hold), each frame given by its first float, or -1 for a torn one (floats that differ).
std::vector<float> takeAll (FrameFifo& fifo)
{
    std::vector<float> out (kDisplayBins), taken;
    while (taken.size() <= static_cast<size_t> (FrameFifo::maxFrames) && fifo.pop (out.data()))
        taken.push_back (std::all_of (out.begin(), out.end(), [&] (float v) { return v == out[0]; }) ? out[0]
                                                                                                     : -1.0f);
    return taken;
}

// Before its first reset a queue stores nothing. After any reset, wherever the indices stood (the queue
// run round a few times first) and whatever waited, the display takes nothing from before it, and then
// every frame pushed, whole, in order and once, lap after lap; a clear drops what waits.
TEST (FrameFifo, AfterAResetTheDisplayTakesEachNewFrameWholeInOrderAndOnce)
{
    {
        FrameFifo fifo;
        EXPECT_FALSE (fifo.push (frameOf (1.0f).data()));
        EXPECT_EQ (takeAll (fifo), std::vector<float>());
    }

    for (const int slots : {2, 3, 5, FrameFifo::maxFrames})
        for (int before = 0; before < 2 * slots + 1; ++before)
            for (int waiting = 0; waiting < slots; ++waiting)
            {
                const auto where = "slots " + std::to_string (slots) + ", " + std::to_string (before) +
                                   " taken, " + std::to_string (waiting) + " waiting";
                FrameFifo fifo (slots);
                fifo.reset();
                float next = 1.0f;
                // Moves the queue round: the indices stand anywhere when the reset comes.
                for (int i = 0; i < before; ++i)
                {
                    fifo.push (frameOf (next++).data());
                    takeAll (fifo);
                }
                for (int i = 0; i < waiting; ++i)
                    fifo.push (frameOf (next++).data());
                fifo.reset();
                // Until the display has seen the reset it may be copying any slot: nothing is stored.
                EXPECT_FALSE (fifo.push (frameOf (next++).data())) << where;
                EXPECT_EQ (takeAll (fifo), std::vector<float>()) << where;

                for (int lap = 0; lap < 3; ++lap)
                {
                    std::vector<float> pushed;
                    for (int i = 0; i < slots - 1; ++i)
                    {
                        EXPECT_TRUE (fifo.push (frameOf (next).data())) << where << ", lap " << lap;
                        pushed.push_back (next++);
                    }
                    EXPECT_FALSE (fifo.push (frameOf (-5.0f).data())) << where << ", lap " << lap;
                    EXPECT_EQ (takeAll (fifo), pushed) << where << ", lap " << lap;
                }

                fifo.push (frameOf (next++).data());
                fifo.clear();
                EXPECT_EQ (takeAll (fifo), std::vector<float>()) << where;
                fifo.push (frameOf (next).data());
                EXPECT_EQ (takeAll (fifo), std::vector<float>{next}) << where;
            }
}

// The audio side pushes numbered frames (every float of frame k is k) as fast as it can and resets the
// queue every few frames, as re-preparations on a host thread do, while the display takes frames all the
// time, so that resets keep finding it in the middle of copying a slot. Every frame it takes is whole (a
// slot overwritten, cleared or moved under the copy shows as mixed or zero floats), none comes twice or
// out of order, and the last frame pushed is taken. Under ThreadSanitizer it must also report nothing.
TEST (FrameFifo, ResetsWhileTheDisplayCopiesNeverTearReorderOrRepeatAFrame)
{
    FrameFifo fifo (10);
    fifo.reset();
    constexpr int total = 200000;
    std::atomic<bool> finished{false};

    std::thread audio (
        [&]
        {
            std::mt19937 random (11);
            std::vector<float> frame (kDisplayBins);
            int untilReset = 1;
            for (int id = 1; id <= total; ++id)
            {
                if (--untilReset == 0)
                {
                    fifo.reset();
                    untilReset = 1 + static_cast<int> (random() % 16);
                }
                std::fill (frame.begin(), frame.end(), static_cast<float> (id));
                // The last frame is pushed until the queue takes it, so that it must come out.
                while (!fifo.push (frame.data()) && id == total)
                    std::this_thread::yield();
            }
            finished = true;
        });

    std::vector<float> out (kDisplayBins);
    int torn = 0, outOfOrder = 0;
    float newest = 0.0f;
    const auto takeAll = [&]
    {
        while (fifo.pop (out.data()))
        {
            const bool whole = std::all_of (out.begin(), out.end(), [&] (float v) { return v == out[0]; });
            torn += whole && out[0] >= 1.0f ? 0 : 1;
            outOfOrder += out[0] > newest ? 0 : 1;
            newest = std::max (newest, out[0]);
        }
    };
    while (!finished.load())
        takeAll();
    audio.join();
    takeAll();

    EXPECT_EQ (torn, 0);
    EXPECT_EQ (outOfOrder, 0);
    EXPECT_EQ (newest, static_cast<float> (total));
}

// Preparation resets a queue on its own thread while the display may be inside a pop: the pop's late store
// of its read index must not make the display take stale frames afterwards.
TEST (FrameFifo, ResetDuringAPopDeliversOnlyFramesPushedAfterIt)
{
    FrameFifo fifo (10);
    fifo.reset();
    for (int i = 0; i < 5; ++i)
        fifo.push (frameOf (float (i)).data());
    std::vector<float> out (kDisplayBins);
    fifo.pop (out.data());
    fifo.pop (out.data());

    // A pop in flight: it has loaded its read index and copied the slot when the reset comes; it then
    // stores the index it computed.
    const int inFlight = fifo.readIndex.load();
    fifo.reset();
    fifo.readIndex.store (inFlight + 1);
    EXPECT_FALSE (fifo.pop (out.data())); // the display's next tick: what waited before the reset is gone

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
