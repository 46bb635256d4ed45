#include "visualisation/QueueReaders.h"

#include <gtest/gtest.h>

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
    fifo.reset (10);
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
    fifo.reset (10);
    fifo.readIndex = 7;
    fifo.writeIndex = 2; // 5 frames waiting, across the end of the slots
    std::vector<float> small (10, -1.0f);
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
        EXPECT_EQ (input.count.load(), c.inputLeft);
        EXPECT_EQ (output.count.load(), c.outputLeft);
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
