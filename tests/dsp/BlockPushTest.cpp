#include "dsp/STFTProcessor.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

// Pushing a block at a time runs the frames at the same samples as pushing one sample at a time, so
// both give the same output bit for bit, whatever the block sizes and however many channels the source
// lacks (they are fed zeros).
TEST (STFTProcessorBlockPush, SameOutputAsSingleSamplePushes)
{
    const int fftSize = 1024, channels = 2, length = 9000;
    std::mt19937 rng (11);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::vector<float> left ((size_t)length), right ((size_t)length);
    for (int i = 0; i < length; ++i)
    {
        left[(size_t)i] = dist (rng);
        right[(size_t)i] = dist (rng);
    }

    for (int sourceChannels : {2, 1})
    {
        STFTProcessor<float> single, block;
        single.prepare (fftSize, 0.5f, channels, 700);
        block.prepare (fftSize, 0.5f, channels, 700);
        std::vector<float> outSingle[2], outBlock[2];
        for (int c = 0; c < 2; ++c)
        {
            outSingle[c].assign ((size_t)length, 0.0f);
            outBlock[c].assign ((size_t)length, 0.0f);
        }
        float* singlePointers[] = {outSingle[0].data(), outSingle[1].data()};
        float* blockPointers[] = {outBlock[0].data(), outBlock[1].data()};
        const float* source[] = {left.data(), right.data()};

        const int sizes[] = {1, 700, 3, 511, 1024, 64, 2, 333, 17};
        int position = 0;
        for (size_t b = 0; position < length; ++b)
        {
            const int n = std::min (sizes[b % std::size (sizes)], length - position);
            for (int s = position; s < position + n; ++s)
            {
                const float frame[] = {left[(size_t)s], sourceChannels > 1 ? right[(size_t)s] : 0.0f};
                single.pushSample (frame);
            }
            single.readOutput (singlePointers, 2, position, n);
            block.pushSamples (source, sourceChannels, position, n);
            block.readOutput (blockPointers, 2, position, n);
            ASSERT_EQ (block.analysisBuffer.writePosition, single.analysisBuffer.writePosition) << position;
            ASSERT_EQ (block.frameStore->currentIndex, single.frameStore->currentIndex) << position;
            position += n;
        }
        for (int c = 0; c < 2; ++c)
            EXPECT_EQ (outSingle[c], outBlock[c])
                << "channel " << c << ", source channels " << sourceChannels;
    }
}
