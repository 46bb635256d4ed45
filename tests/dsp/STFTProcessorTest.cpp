/*
 * Tests the STFT engine's internals: the window and its scale, the state prepare leaves, how often
 * frames run, bin magnitudes, the overall delay, the output ring, and what re-preparation resets.
 * runEngine copies the processor's block path. For each block it pushes every sample and then
 * reads that block's output at the same offset, so input and output indices line up. Most tests
 * read analysisBuffer, synthesisBuffer and frameStore directly rather than only the audio that
 * comes out.
 */
#include "dsp/STFTProcessor.h"
#include "processor/QuellarAudioProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace
{
using Engine = STFTProcessor<float>;

// Pushes `input` (channel-major) through the engine in blocks of the given sizes, reading the output
// ring after each block exactly as the processor's block path does.
std::vector<std::vector<float>> runEngine (Engine& engine, const std::vector<std::vector<float>>& input,
                                           const std::vector<int>& blockSizes)
{
    // Every channel is taken to be as long as channel 0. The output starts as zeros, so any sample
    // the engine never writes reads as silence.
    const int channels = static_cast<int> (input.size());
    const int length = static_cast<int> (input[0].size());
    std::vector<std::vector<float>> output (input.size(), std::vector<float> (input[0].size(), 0.0f));
    std::vector<float*> pointers;
    for (auto& channel : output)
        pointers.push_back (channel.data());

    std::vector<float> frame (static_cast<size_t> (channels));
    int position = 0;
    size_t next = 0;
    while (position < length)
    {
        // Block sizes are used in turn and wrap around, and the last block is cut to what remains;
        // a length of 10 with sizes {4} gives 4, 4, 2.
        const int n = std::min (blockSizes[next++ % blockSizes.size()], length - position);
        for (int s = position; s < position + n; ++s)
        {
            // pushSample takes one frame holding a sample for each channel, so the channel-major
            // input is gathered for each sample index.
            for (int c = 0; c < channels; ++c)
                frame[static_cast<size_t> (c)] = input[static_cast<size_t> (c)][static_cast<size_t> (s)];
            engine.pushSample (frame.data());
        }
        // The whole block is pushed before anything is read, and the read lands at the block's own
        // offset.
        engine.readOutput (pointers.data(), channels, position, n);
        position += n;
    }
    return output;
}

std::vector<std::vector<float>> noise (int channels, int length, unsigned seed)
{
    // One generator runs through the channels in turn, so the channels get different noise while
    // the seed keeps runs repeatable.
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-0.9f, 0.9f);
    std::vector<std::vector<float>> x (static_cast<size_t> (channels),
                                       std::vector<float> (static_cast<size_t> (length)));
    for (auto& channel : x)
        for (auto& v : channel)
            v = dist (rng);
    return x;
}
} // namespace

TEST (STFTProcessor, WindowIsSquareRootHannAndScalesInput)
{
    Engine engine;
    engine.prepare (2048, 0.5f, 1, 512);
    const auto& w = engine.analysisBuffer.window;
    ASSERT_EQ (w.size(), 2048u);
    EXPECT_EQ (w[0], 0.0f);
    EXPECT_NEAR (w[1024], 1.0f, 1e-7f);
    float sum = 0.0f;
    // The squares of two points half a window apart sum to 1, as a square-root Hann requires, so
    // squared windows at 50% overlap add up to one.
    for (size_t i = 0; i < 1024; ++i)
        EXPECT_NEAR (w[i] * w[i] + w[i + 1024] * w[i + 1024], 1.0f, 1e-6f) << i;
    for (float v : w)
        sum += v;
    // inputScale is 2 / sum, so the windowed sum comes to 2. A square-root Hann of size N sums to
    // about 2N / pi, about 1303.8 for 2048.
    EXPECT_NEAR (engine.analysisBuffer.inputScale * sum, 2.0f, 1e-6f);
    EXPECT_NEAR (sum, 2.0 * 2048 / M_PI, 1e-2);
}

TEST (STFTProcessor, PrepareLeavesPrimedStateAndFramesRunEveryHop)
{
    Engine engine;
    EXPECT_EQ (engine.frameStore, nullptr);
    EXPECT_EQ (engine.synthesisBuffer.outputRing, nullptr);

    engine.prepare (2048, 0.5f, 2, 512);
    // The analysis buffer starts half full, with writePosition at the hop of 2048 * 0.5 = 1024, so
    // the first frame needs only one hop of input.
    EXPECT_EQ (engine.analysisBuffer.writePosition, 1024);
    EXPECT_EQ (engine.analysisBuffer.hopSize, 1024);
    auto& ring = *engine.synthesisBuffer.outputRing;
    // The ring here holds 2048 + 1024 samples, and 4096 + 1024 when the block is 4096, so the
    // larger of the two sizes plus one hop sets its length. One hop of silence is already queued.
    EXPECT_EQ (ring.buffers.size(), 2048u + 1024u);
    EXPECT_EQ (ring.writeIndex, 1024);
    EXPECT_EQ (ring.available, 1024);
    EXPECT_EQ (engine.frameStore->currentIndex, 0);

    Engine big;
    big.prepare (2048, 0.5f, 1, 4096);
    EXPECT_EQ (big.synthesisBuffer.outputRing->buffers.size(), 4096u + 1024u);

    // After m pushes floor((m - 1) / H) frames have run: the frame store's index counts them.
    const float frame[2] = {0.25f, -0.25f};
    auto framesRun = [&] { return engine.frameStore->currentIndex; };
    for (int m = 1; m <= 1024; ++m)
        engine.pushSample (frame);
    // With H = 1024, 1024 pushes run no frame, push 1025 runs the first and push 2049 the second.
    EXPECT_EQ (framesRun(), 0);
    engine.pushSample (frame);
    EXPECT_EQ (framesRun(), 1);
    for (int m = 0; m < 1024; ++m)
        engine.pushSample (frame);
    EXPECT_EQ (framesRun(), 2);
}

TEST (STFTProcessor, ConstantGivesTwiceItsValueInBinZero)
{
    Engine engine;
    // With a hop of 512, 3 * 512 + 1 pushes run floor(1536 / 512) = 3 frames, and currentIndex
    // points at the latest record.
    engine.prepare (1024, 0.5f, 1, 256);
    const float a = 0.3f;
    // Three hops: frame 2 is made wholly of input samples.
    for (int i = 0; i < 3 * 512 + 1; ++i)
        engine.pushSample (&a);
    const auto& record = engine.frameStore->frames[static_cast<size_t> (engine.frameStore->currentIndex)][0];
    // A constant 0.3 reads 0.6 in bin 0 because the scaled window sums to 2. A 1024-point FFT has
    // 1024 / 2 + 1 = 513 bins.
    EXPECT_NEAR (record.magnitudes[0], 2.0f * a, 1e-5f);
    EXPECT_EQ (record.numBins, 513);
}

TEST (STFTProcessor, SinusoidOnABinHasItsAmplitude)
{
    Engine engine;
    engine.prepare (2048, 0.5f, 1, 512);
    const int bin = 40;
    for (int i = 0; i < 3 * 1024 + 1; ++i)
    {
        const float x = 0.5f * std::sin (2.0f * float (M_PI) * bin * i / 2048.0f);
        engine.pushSample (&x);
    }
    const auto& record = engine.frameStore->frames[static_cast<size_t> (engine.frameStore->currentIndex)][0];
    // The allowance falls with the square of the bin: at bin 40 it is 0.5 / 25600, about 2e-5,
    // plus 1e-4.
    EXPECT_NEAR (record.magnitudes[bin], 0.5f, 0.5f / (16.0f * bin * bin) + 1e-4f);
}

// The engine alone returns its input delayed by exactly 2.5 FFT sizes, silent before, for any mix of
// block sizes up to the prepared maximum, at the FFT size of every rate the processor chooses.
TEST (STFTProcessor, ReturnsInputDelayedByTwoAndAHalfFftSizes)
{
    for (double rate : {32000.0, 44100.0, 48000.0, 96000.0, 192000.0})
    {
        const int fftSize = QuellarAudioProcessor::fftSizeForSampleRate (rate);
        // At an FFT size of 2048 the delay is 5120 samples. The extra 123 samples end the run part
        // way through a hop.
        const int latency = 5 * fftSize / 2;
        const int maxBlock = 700;
        const int length = latency + 3 * fftSize + 123;

        for (int channels : {1, 2})
        {
            Engine engine;
            engine.prepare (fftSize, 0.5f, channels, maxBlock);
            const auto input =
                noise (channels, length, static_cast<unsigned> (rate) + static_cast<unsigned> (channels));
            // The pattern mixes single samples, the prepared maximum of 700 and sizes that do not
            // divide the hop, and it repeats until the input runs out.
            const auto output = runEngine (engine, input, {1, 700, 3, 511, 64, 2, 333, 700, 17});

            for (int c = 0; c < channels; ++c)
            {
                float before = 0.0f, error = 0.0f;
                for (int s = 0; s < latency; ++s)
                    before = std::max (before, std::abs (output[size_t (c)][size_t (s)]));
                for (int s = latency; s < length; ++s)
                    error = std::max (error, std::abs (output[size_t (c)][size_t (s)] -
                                                       input[size_t (c)][size_t (s - latency)]));
                EXPECT_LT (before, 1e-6f) << "rate " << rate << " channel " << c; // silent up to rounding
                EXPECT_LT (error, 2e-6f) << "rate " << rate << " channel " << c;
            }
        }
    }
}

TEST (STFTProcessor, RingStaysWithinBoundsForAnyBlockSizes)
{
    Engine engine;
    const int fftSize = 2048, maxBlock = 512;
    engine.prepare (fftSize, 0.5f, 1, maxBlock);
    const auto& ring = *engine.synthesisBuffer.outputRing;
    std::mt19937 rng (7);
    // Block sizes go up to 2048, beyond the prepared maximum of 512.
    std::uniform_int_distribution<int> sizes (1, std::max (fftSize, maxBlock));
    std::vector<float> out (4096);
    float* pointer = out.data();
    const float x = 0.1f;
    int lastWrite = ring.writeIndex;
    bool wrapped = false;
    for (int block = 0; block < 300; ++block)
    {
        const int n = sizes (rng);
        for (int s = 0; s < n; ++s)
            engine.pushSample (&x);
        // After n pushes the ring holds at least the n samples the read asks for, and at most one
        // hop less one sample beyond that.
        EXPECT_GE (ring.available, n);
        EXPECT_LE (ring.available, 1024 + n - 1);
        engine.readOutput (&pointer, 1, 0, n);
        // A write index lower than the last one means the ring wrapped; the final check confirms
        // the wrap path ran.
        wrapped = wrapped || ring.writeIndex < lastWrite;
        lastWrite = ring.writeIndex;
    }
    EXPECT_TRUE (wrapped);
}

TEST (STFTProcessor, ShortRingGivesLeadingZerosAndEmptiesIt)
{
    Engine engine;
    engine.prepare (1024, 0.5f, 1, 256);
    auto& ring = *engine.synthesisBuffer.outputRing;
    // With a hop of 512, prepare leaves 512 samples of silence queued.
    ASSERT_EQ (ring.available, 512);
    // Mark the 512 queued samples so that the copy is visible; then ask for 600.
    for (int i = 0; i < 512; ++i)
        ring.buffers[size_t (i)][0] = float (i + 1);
    std::vector<float> out (700, -5.0f);
    float* pointer = out.data();
    // Asking for 600 with 512 queued gives 88 zeros at 50 to 137, then the queued 1 to 512 at 138
    // to 649. Positions 49 and 650 are left as they were.
    engine.readOutput (&pointer, 1, 50, 600);
    EXPECT_EQ (ring.available, 0);
    EXPECT_EQ (out[49], -5.0f);
    for (int i = 50; i < 138; ++i)
        EXPECT_EQ (out[size_t (i)], 0.0f);
    for (int i = 138; i < 650; ++i)
        EXPECT_EQ (out[size_t (i)], float (i - 137));
    EXPECT_EQ (out[650], -5.0f);
}

TEST (STFTProcessor, RepreparationRestartsFramingAndRebuildsOnChannelChange)
{
    Engine engine;
    engine.prepare (2048, 0.5f, 2, 512);
    const float frame[2] = {0.5f, 0.5f};
    for (int i = 0; i < 5000; ++i)
        engine.pushSample (frame);
    const auto* storeBefore = engine.frameStore.get();
    // These addresses tell a rebuild apart from reuse after the next prepare.
    const auto* accumulatorData = engine.synthesisBuffer.accumulators[0].data();

    engine.prepare (2048, 0.5f, 2, 512);
    EXPECT_NE (engine.frameStore.get(), storeBefore);
    EXPECT_EQ (engine.frameStore->currentIndex, 0);
    // The frame count restarts and the first hop of the input buffer is zero again, just as after
    // the first prepare.
    EXPECT_EQ (engine.analysisBuffer.writePosition, 1024);
    for (int i = 0; i < 1024; ++i)
        EXPECT_EQ (engine.analysisBuffer.inputFrames[0][size_t (i)], 0.0f);
    // Same channel count: the vectors stay in place.
    EXPECT_EQ (engine.synthesisBuffer.accumulators[0].data(), accumulatorData);

    // A new channel count resizes both per-channel vectors and leaves the accumulator zeroed.
    engine.prepare (2048, 0.5f, 1, 512);
    EXPECT_EQ (engine.analysisBuffer.inputFrames.size(), 1u);
    EXPECT_EQ (engine.synthesisBuffer.accumulators.size(), 1u);
    for (float v : engine.synthesisBuffer.accumulators[0])
        EXPECT_EQ (v, 0.0f);
}

// Silence fed after a new preparation comes out as silence: nothing of the signal before it (in the
// overlap-add accumulators, the frames being collected or the output ring) is replayed.
TEST (STFTProcessor, RepreparationForgetsThePreviousSignal)
{
    struct Case
    {
        int fftBefore, fftAfter, channelsBefore, channelsAfter, blockBefore, blockAfter;
    };
    // The cases cover an unchanged setup, a new block size, a smaller FFT, a larger FFT and one
    // channel fewer.
    const Case cases[] = {
        {2048, 2048, 2, 2, 512, 512}, {2048, 2048, 1, 1, 700, 64},  {2048, 1024, 2, 2, 512, 512},
        {1024, 4096, 1, 1, 512, 512}, {2048, 2048, 2, 1, 512, 512},
    };
    for (const auto& c : cases)
    {
        Engine engine;
        engine.prepare (c.fftBefore, 0.5f, c.channelsBefore, c.blockBefore);
        // Stop in the middle of a hop, with unread output in the ring.
        runEngine (engine, noise (c.channelsBefore, 5 * c.fftBefore + 300, 3), {c.blockBefore});
        const float frame[2] = {0.25f, -0.25f};
        // These pushes are never read, so a partial hop and unread output are still pending at the
        // next prepare.
        for (int i = 0; i < 100; ++i)
            engine.pushSample (frame);

        engine.prepare (c.fftAfter, 0.5f, c.channelsAfter, c.blockAfter);
        const std::vector<std::vector<float>> silence (size_t (c.channelsAfter),
                                                       std::vector<float> (size_t (6 * c.fftAfter), 0.0f));
        const auto output = runEngine (engine, silence, {c.blockAfter});
        float peak = 0.0f;
        for (const auto& channel : output)
            for (float v : channel)
                peak = std::max (peak, std::abs (v));
        // The check is exact zero, not a tolerance.
        EXPECT_EQ (peak, 0.0f) << c.fftBefore << " -> " << c.fftAfter << ", " << c.channelsBefore << " -> "
                               << c.channelsAfter << " channels";
    }
}

// A frame whose magnitudes are cleared in processFrame drops out of the output.
TEST (STFTProcessor, ClearedDelayedFrameSilencesItsContribution)
{
    struct Clearing : Engine
    {
        int framesSeen = 0;
        void processFrame() override
        {
            ++framesSeen;
            // The frame store is circular, so looking frameDelay frames back wraps past index 0;
            // index 1 with a delay of 3 in a store of 8 gives 6.
            int d = frameStore->currentIndex - frameDelay;
            if (d < 0)
                d += static_cast<int> (frameStore->frames.size());
            for (auto& record : frameStore->frames[size_t (d)])
                std::fill (record.magnitudes.begin(), record.magnitudes.end(), 0.0f);
        }
    } engine;
    engine.prepare (1024, 0.5f, 1, 512);
    const auto input = noise (1, 20000, 3);
    const auto output = runEngine (engine, input, {512});
    // 20000 samples at a hop of 512 run floor(19999 / 512) = 39 frames.
    EXPECT_GT (engine.framesSeen, 30);
    // Exact zeros show that the output is built from the delayed frame's magnitudes.
    for (float v : output[0])
        EXPECT_EQ (v, 0.0f);
}
