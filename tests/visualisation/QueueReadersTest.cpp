#include "visualisation/QueueReaders.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace
{
std::vector<float> frameOf (float value)
{
    return std::vector<float> (kDisplayBins, value);
}

void writeLevels (LevelRing& ring, int count, float firstValue)
{
    std::vector<float> levels (static_cast<size_t> (count));
    for (int i = 0; i < count; ++i)
        levels[static_cast<size_t> (i)] = firstValue + static_cast<float> (i);
    ring.write (levels.data(), count);
}
} // namespace

TEST (QueueReaders, TakeFrameReturnsFramesInOrderAndDiscardMovesOnlyTheReadIndex)
{
    FrameFifo fifo;
    fifo.reset();
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE (fifo.push (frameOf (static_cast<float> (i + 1)).data()));

    std::vector<float> destination (kDisplayBins);
    ASSERT_TRUE (takeFrame (fifo, destination));
    EXPECT_EQ (destination[0], 1.0f);
    EXPECT_EQ (destination[kDisplayBins - 1], 1.0f);
    EXPECT_EQ (fifo.readIndex.load(), 1);

    discardWaitingFrames (fifo);
    EXPECT_EQ (fifo.readIndex.load(), 3);
    EXPECT_EQ (fifo.writeIndex.load(), 3); // the producer's index is never written by the consumer
    EXPECT_FALSE (takeFrame (fifo, destination));
}

TEST (QueueReaders, TakeFrameWrapsAndCopiesNoMoreThanTheDestinationHolds)
{
    FrameFifo fifo;
    fifo.reset();
    std::vector<float> small (10, -1.0f);
    EXPECT_FALSE (takeFrame (fifo, small)); // the consumer has seen the reset
    fifo.readIndex = 7;
    fifo.writeIndex = 2; // 5 frames waiting, across the end of the slots
    int taken = 0;
    while (takeFrame (fifo, small))
        ++taken;
    EXPECT_EQ (taken, 5);
    EXPECT_EQ (fifo.readIndex.load(), 2);
}

TEST (QueueReaders, QueueWithoutSlotsYieldsNothing)
{
    FrameFifo fifo;
    std::vector<float> destination (kDisplayBins);
    EXPECT_FALSE (takeFrame (fifo, destination));
    discardWaitingFrames (fifo);
    EXPECT_EQ (fifo.readIndex.load(), 0);
}

TEST (QueueReaders, PairedReadTakesTheSmallerCountFromBothRingsInOrder)
{
    struct Case
    {
        int inputCount, outputCount, expectedTaken, inputLeft, outputLeft;
    };
    for (const auto& c : {Case{300, 250, 250, 50, 0}, Case{1000, 700, 700, 300, 0}, Case{0, 500, 0, 0, 500},
                          Case{5000, 5000, 4096, 0, 0}})
    {
        LevelRing input, output;
        input.reset();
        output.reset();
        writeLevels (input, c.inputCount, 0.0f);
        writeLevels (output, c.outputCount, 0.0f);

        std::vector<float> in, out;
        const int taken = readPairedLevels (
            input, output, [&] (float v) { in.push_back (v); }, [&] (float v) { out.push_back (v); });

        EXPECT_EQ (taken, c.expectedTaken) << c.inputCount << "/" << c.outputCount;
        EXPECT_EQ (static_cast<int> (in.size()), c.expectedTaken);
        EXPECT_EQ (static_cast<int> (out.size()), c.expectedTaken);
        EXPECT_EQ (input.count(), c.inputLeft);
        EXPECT_EQ (output.count(), c.outputLeft);
        if (c.inputCount <= 4096 && taken > 1)
        {
            EXPECT_EQ (in.front(), 0.0f);
            EXPECT_EQ (in.back(), static_cast<float> (taken - 1));
        }
    }
}

TEST (QueueReaders, RingWithoutStorageGivesNothingToRead)
{
    LevelRing input, output;
    output.reset();
    writeLevels (output, 10, 1.0f);
    int calls = 0;
    EXPECT_EQ (readPairedLevels (
                   input, output, [&] (float) { ++calls; }, [&] (float) { ++calls; }),
               0);
    EXPECT_EQ (calls, 0);
}

namespace
{
std::vector<float> ramp (int count, float firstValue)
{
    std::vector<float> values (static_cast<size_t> (count));
    for (int i = 0; i < count; ++i)
        values[static_cast<size_t> (i)] = firstValue + static_cast<float> (i);
    return values;
}

struct PairedRead
{
    std::vector<float> input, output;
};

PairedRead readBoth (LevelRing& input, LevelRing& output)
{
    PairedRead read;
    readPairedLevels (
        input, output, [&] (float v) { read.input.push_back (v); },
        [&] (float v) { read.output.push_back (v); });
    return read;
}
} // namespace

// A ring that overflowed holds its newest 4096 levels; the reader takes them oldest first, so the trace
// never runs backwards (5000 writes: 904 to 4999, not 4096 to 4999 and then 904 to 4095).
TEST (QueueReaders, OverflowedRingsAreReadFromTheirOldestHeldLevelInOrder)
{
    for (const int written : {4097, 5000, 4096 * 3 + 17})
    {
        LevelRing input, output;
        input.reset();
        output.reset();
        const auto levels = ramp (written, 0.0f);
        input.write (levels.data(), written);
        output.write (levels.data(), written);

        const auto read = readBoth (input, output);
        ASSERT_EQ (read.input.size(), 4096u) << written;
        EXPECT_EQ (read.input, read.output) << written;
        EXPECT_EQ (read.input, ramp (4096, static_cast<float> (written - 4096))) << written;

        // Afterwards the reader continues from where the writer is.
        const auto more = ramp (100, -100.0f);
        input.write (more.data(), 100);
        output.write (more.data(), 100);
        EXPECT_EQ (readBoth (input, output).input, more) << written;
    }
}

// Preparation resets the rings on its own thread, possibly while the display is in the middle of a read.
// The read in flight must not leave the rings' read positions apart: afterwards input and output are read
// from the start of what was written after the reset, sample for sample alike.
TEST (QueueReaders, ResetDuringAReadLeavesBothRingsAlignedAtTheNewStart)
{
    LevelRing input, output;
    input.reset();
    output.reset();
    const auto before = ramp (300, 0.0f);
    input.write (before.data(), 300);
    output.write (before.data(), 300);

    bool resetDone = false;
    readPairedLevels (
        input, output,
        [&] (float)
        {
            if (!resetDone)
            {
                input.reset(); // the preparing thread steps in here
                output.reset();
                resetDone = true;
            }
        },
        [] (float) {});
    ASSERT_TRUE (resetDone);

    const auto after = ramp (200, 1000.0f);
    input.write (after.data(), 200);
    output.write (after.data(), 200);
    const auto read = readBoth (input, output);
    EXPECT_EQ (read.input, after);
    EXPECT_EQ (read.output, after);
    EXPECT_TRUE (readBoth (input, output).input.empty());
}

// The audio thread writes a count (1, 2, 3, ...) into both rings in blocks of random length, never more than
// the rings have room for, and now and then resets both first (as a re-preparation on that thread does),
// while the display reads them. Every read that no reset overtook gives input and output alike, pair by
// pair (or a reset's zero on one side), and carries the count on past the highest level read before: no
// level comes twice, as it would if a count update lost the reader's decrement. The last levels written
// are all read. Under ThreadSanitizer it must also report nothing.
TEST (QueueReaders, ConcurrentWritesResetsAndReadsKeepPairsAndOrder)
{
    LevelRing input, output;
    input.reset();
    output.reset();
    constexpr int total = 1 << 20;
    std::atomic<bool> written{false};

    std::thread audio (
        [&]
        {
            std::vector<float> levels (1024);
            juce::Random random (7);
            int next = 1;
            for (int block = 1; next <= total; ++block)
            {
                const int length = std::min (1 + random.nextInt (1024), total + 1 - next);
                if (block % 251 == 0)
                {
                    input.reset();
                    output.reset();
                }
                while (std::max (input.count(), output.count()) + length > LevelRing::size)
                    std::this_thread::yield();
                for (int s = 0; s < length; ++s)
                    levels[size_t (s)] = float (next + s);
                input.write (levels.data(), length);
                output.write (levels.data(), length);
                next += length;
            }
            written = true;
        });

    std::vector<float> in, out;
    in.reserve (LevelRing::size);
    out.reserve (LevelRing::size);
    float highest = 0.0f;
    int unpaired = 0, repeated = 0;
    const auto read = [&]
    {
        in.clear();
        out.clear();
        const auto generations = [&] { return std::make_pair (input.generation(), output.generation()); };
        const auto before = generations();
        const int n = readPairedLevels (
            input, output, [&] (float v) { in.push_back (v); }, [&] (float v) { out.push_back (v); });
        if (generations() != before)
            return n; // a reset overtook this read: what it took may belong to either stream
        for (size_t i = 0; i < size_t (n); ++i)
        {
            unpaired += (in[i] == out[i] || in[i] == 0.0f || out[i] == 0.0f) ? 0 : 1;
            const float level = std::max (in[i], out[i]);
            if (level == 0.0f)
                continue;
            repeated += level > highest ? 0 : 1;
            highest = std::max (highest, level);
        }
        return n;
    };
    while (!written.load())
        read();
    audio.join();
    while (read() > 0)
    {
    }

    EXPECT_EQ (unpaired, 0);
    EXPECT_EQ (repeated, 0);
    EXPECT_EQ (highest, float (total));
}
