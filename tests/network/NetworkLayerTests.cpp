/*
 * Unit tests for the layers FrameNetwork is built from. StreamingLayer is checked for its ring
 * counter, dilated tap reads and push/process equivalence. BandConvLayer is checked for stride-1
 * and stride-2 convolution over band positions, zero padding and rectified storage. layerNorm is
 * checked on constant, NaN and ordinary input, and BranchBlock for zero-weight pass-through and
 * for which passes one input can reach. Layers start with zero weights and are given hand-chosen
 * or seeded values, so each expectation can be traced by hand.
 */
#include "network/FrameNetwork.h"
#include "network/StreamingLayer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace
{
// Gives every entry of tap t a distinct value, base + 0.01 per row - 0.02 per column, so swapping
// rows and columns changes the result.
template <typename Layer> void fillTap (Layer& layer, int t, float base)
{
    auto& m = layer.taps[(size_t)t];
    for (int c = 0; c < m.cols(); ++c)
        for (int r = 0; r < m.rows(); ++r)
            m (r, c) = base + 0.01f * (float)r - 0.02f * (float)c;
}
} // namespace

TEST (StreamingLayer, CounterCyclesThroughTheRingAndOneTapStaysAtZero)
{
    // With three taps and dilation 1 the counter starts at 0 and steps down modulo 3: 0, 2, 1, 0,
    // 2.
    StreamingLayer<2, 2, 3, 1> three;
    std::vector<int> seen;
    const float x[2] = {1.0f, 2.0f};
    for (int s = 0; s < 5; ++s)
    {
        seen.push_back (three.counter);
        three.process (x);
    }
    EXPECT_EQ (seen, (std::vector<int>{0, 2, 1, 0, 2}));

    // A single tap needs no history, so the counter never leaves 0 and each output is the bias
    // plus the current input times that tap.
    StreamingLayer<2, 3, 1, 1> one;
    fillTap (one, 0, 0.5f);
    one.bias << 0.1f, 0.2f, 0.3f;
    for (int s = 0; s < 3; ++s)
    {
        const float in[2] = {(float)s, 1.0f - (float)s};
        one.process (in);
        EXPECT_EQ (one.counter, 0);
        for (int o = 0; o < 3; ++o)
            EXPECT_FLOAT_EQ (one.y (0, o),
                             one.bias (0, o) + in[0] * one.taps[0](0, o) + in[1] * one.taps[0](1, o));
    }
}

TEST (StreamingLayer, DilatedTapsReadTheRightPastInputs)
{
    // d = 2: tap 0 is the newest input, tap 1 two steps back, tap 2 four steps back.
    StreamingLayer<1, 1, 3, 2> layer;
    layer.taps[0](0, 0) = 1.0f;
    layer.taps[1](0, 0) = 10.0f;
    layer.taps[2](0, 0) = 100.0f;
    layer.bias (0, 0) = 0.5f;
    // With three taps and dilation 2 the ring spans 6 steps. Each row is also kept 6 rows further
    // on, which the loop at the end checks.
    std::vector<float> outputs;
    for (int s = 0; s < 6; ++s)
    {
        const float x = (float)(s + 1); // x_s = s + 1
        layer.process (&x);
        outputs.push_back (layer.y (0, 0));
    }
    EXPECT_FLOAT_EQ (outputs[0], 0.5f + 1.0f);                  // only x_0 through tap 0
    EXPECT_FLOAT_EQ (outputs[1], 0.5f + 2.0f);                  // x_0 is one step back: no tap reads it
    EXPECT_FLOAT_EQ (outputs[2], 0.5f + 3.0f + 10.0f * 1.0f);   // tap 1 reads x_0
    EXPECT_FLOAT_EQ (outputs[4], 0.5f + 5.0f + 30.0f + 100.0f); // tap 2 reads x_0
    EXPECT_FLOAT_EQ (outputs[5], 0.5f + 6.0f + 40.0f + 200.0f);
    // Rows m and m + L hold the same vector.
    for (int m = 0; m < 6; ++m)
        EXPECT_EQ (layer.ring (m, 0), layer.ring (m + 6, 0));
}

TEST (StreamingLayer, PushThenProcessEqualsTwoProcessesAndKeepsY)
{
    // a processes all three inputs. b processes the first, only pushes the second, then processes
    // the third, so push must store x1 in the history without touching y.
    StreamingLayer<3, 2, 3, 1> a, b;
    for (auto* l : {&a, &b})
        for (int t = 0; t < 3; ++t)
            fillTap (*l, t, 0.3f * (float)(t + 1));
    const float x0[3] = {1, 2, 3}, x1[3] = {-1, 0.5f, 2}, x2[3] = {0.25f, -3, 1};
    a.process (x0);
    a.process (x1);
    a.process (x2);
    b.process (x0);
    const Eigen::MatrixXf before = b.y;
    b.push (x1);
    EXPECT_EQ (b.y, before);
    b.process (x2);
    // Counter, ring and output must all match, so push advances the counter exactly as process
    // does.
    EXPECT_EQ (a.counter, b.counter);
    EXPECT_EQ (a.ring, b.ring);
    EXPECT_EQ (a.y, b.y);
}

TEST (StreamingLayer, NaNInputMakesEveryOutputNaN)
{
    StreamingLayer<2, 3, 1, 1> layer;
    fillTap (layer, 0, 0.5f);
    // A single NaN input reaches every output, because each output sums over all inputs.
    const float x[2] = {std::numeric_limits<float>::quiet_NaN(), 1.0f};
    layer.process (x);
    for (int o = 0; o < 3; ++o)
        EXPECT_TRUE (std::isnan (layer.y (0, o)));
}

TEST (BandConvLayer, StrideOneAndTwoSeeZeroPositionsAtTheEnds)
{
    // One channel, taps set so that out[j] = 1*x[j-1] + 10*x[j] + 100*x[j+1] (literal taps 0, 1, 2 are
    // taps[2], taps[1], taps[0]).
    BandConvLayer<1, 1, 3, 4> s1;
    BandConvLayer<1, 1, 3, 2> s2;
    for (auto* taps : {&s1.taps, &s2.taps})
    {
        (*taps)[2](0, 0) = 1.0f;
        (*taps)[1](0, 0) = 10.0f;
        (*taps)[0](0, 0) = 100.0f;
    }
    std::vector<float> values{1, 2, 3, 4};
    std::vector<const float*> in;
    for (auto& v : values)
        in.push_back (&v);

    // Stride 1 centres the window on x[j]: position 0 reads the zero pad before x[0], and position
    // 3 reads the pad after x[3].
    s1.processBand (in.data(), 1, false);
    EXPECT_FLOAT_EQ (s1.outputs[0][0], 0 + 10 * 1 + 100 * 2);
    EXPECT_FLOAT_EQ (s1.outputs[1][0], 1 + 10 * 2 + 100 * 3);
    EXPECT_FLOAT_EQ (s1.outputs[3][0], 3 + 10 * 4 + 0);

    // Stride 2 reads x[2j], x[2j+1] and x[2j+2], halving 4 positions to 2; the last window runs
    // one past the end into the pad.
    s2.processBand (in.data(), 2, false);
    EXPECT_FLOAT_EQ (s2.outputs[0][0], 1 + 10 * 2 + 100 * 3); // x[0], x[1], x[2]
    EXPECT_FLOAT_EQ (s2.outputs[1][0], 3 + 10 * 4 + 100 * 0); // x[2], x[3], zeroPad

    // A second pass starts cleared: the same outputs.
    s1.processBand (in.data(), 1, false);
    EXPECT_FLOAT_EQ (s1.outputs[0][0], 210.0f);

    // Rectified storage turns negatives and NaN into 0.
    values = {-1, -2, std::numeric_limits<float>::quiet_NaN(), 4};
    // Both stride-2 windows include the NaN at x[2], so both sums are NaN and rectified storage
    // writes 0.
    s2.processBand (in.data(), 2, true);
    EXPECT_EQ (s2.outputs[0][0], 0.0f);
    EXPECT_EQ (s2.outputs[1][0], 0.0f);
    for (int p = 0; p < 2; ++p)
        EXPECT_EQ (s2.outputPointers[(size_t)p], s2.outputs[(size_t)p].data());
}

TEST (LayerNorm, EqualValuesNaNAndADirectCase)
{
    std::vector<float> in (32, 3.0f), out (32);
    // Every value equals the mean, so the variance is 0, sd is sqrt(0.001) and each output is
    // exactly 0 with no division by zero.
    layerNorm<32> (in.data(), out.data());
    for (float v : out)
        EXPECT_EQ (v, 0.0f);

    std::vector<float> ramp (256), res (256);
    for (int i = 0; i < 256; ++i)
        ramp[(size_t)i] = (float)i;
    layerNorm<256> (ramp.data(), res.data());
    // For 0..255 the mean is 127.5 and the population variance is (n^2 - 1) / 12 with n = 256,
    // i.e. 5461.25. 0.001 is added before the square root, as the layer does.
    const double mean = 127.5, var = (256.0 * 256.0 - 1.0) / 12.0;
    EXPECT_NEAR (res[0], (0 - mean) / std::sqrt (var + 0.001), 1e-5);
    EXPECT_NEAR (res[255], (255 - mean) / std::sqrt (var + 0.001), 1e-5);

    std::vector<float> withNaN (384, 1.0f), nanOut (384);
    withNaN[7] = std::numeric_limits<float>::quiet_NaN();
    layerNorm<384> (withNaN.data(), nanOut.data());
    for (float v : nanOut)
        EXPECT_TRUE (std::isnan (v));

    // Equal values that differ from their float mean: sd is the float sqrt of 0.001.
    std::vector<float> tiny (32, 0.1f), tinyOut (32);
    // 32 copies of 0.1f summed in float give a mean slightly off 0.1f, so each output is that tiny
    // difference divided by sqrt(0.001).
    layerNorm<32> (tiny.data(), tinyOut.data());
    float s = 0;
    for (float v : tiny)
        s += v;
    EXPECT_FLOAT_EQ (tinyOut[0], (0.1f - s / 32.0f) / 0.031622775f);
}

TEST (BranchBlock, ZeroWeightsPassInputThroughAndMemoryIsTwoDPassesBack)
{
    BranchBlock<2> block;
    std::vector<float> x (256);
    for (int i = 0; i < 256; ++i)
        x[(size_t)i] = std::sin (0.1f * (float)i);
    // All weights and biases are zero, so the branches add nothing and the output equals the input
    // exactly.
    block.process (x.data());
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ (block.output()[i], x[(size_t)i]);

    // Counter of a kind-D conv: 0, 23, 22, ...
    BranchBlock<8> d;
    // Branch convs have three taps at dilation 8, so the counter counts down modulo 24.
    std::vector<int> counters;
    for (int s = 0; s < 3; ++s)
    {
        counters.push_back (d.branches[0].conv.counter);
        d.process (x.data());
    }
    EXPECT_EQ (counters, (std::vector<int>{0, 23, 22}));
}

namespace
{
// Fills every weight and bias of each branch and of the output layer uniformly in -0.2..0.2 from a
// fixed seed, so runs are repeatable.
template <int D> void randomiseBlock (BranchBlock<D>& block, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-0.2f, 0.2f);
    auto fill = [&] (Eigen::MatrixXf& m)
    {
        for (Eigen::Index i = 0; i < m.size(); ++i)
            m.data()[i] = dist (rng);
    };
    for (auto& branch : block.branches)
    {
        fill (branch.pointwise.taps[0]);
        fill (branch.pointwise.bias);
        for (auto& t : branch.conv.taps)
            fill (t);
        fill (branch.conv.bias);
    }
    fill (block.outputLayer.taps[0]);
    fill (block.outputLayer.bias);
}

// Processes the inputs in order on one block and copies the 256 outputs after each pass.
template <int D>
std::vector<std::vector<float>> runBlock (BranchBlock<D>& block,
                                          const std::vector<std::vector<float>>& inputs)
{
    std::vector<std::vector<float>> out;
    for (const auto& x : inputs)
    {
        block.process (x.data());
        out.emplace_back (block.output(), block.output() + 256);
    }
    return out;
}
} // namespace

TEST (BranchBlock, AChangedInputReachesOnlyThatPassAndThePassesDAndTwoDLater)
{
    BranchBlock<4> block;
    randomiseBlock (block, 17u);
    std::mt19937 rng (4);
    std::normal_distribution<float> dist;
    std::vector<std::vector<float>> inputs (20, std::vector<float> (256));
    for (auto& x : inputs)
        for (auto& v : x)
            v = dist (rng);
    const auto base = runBlock (block, inputs);

    // Only pass 5's input differs, and the block is reset so both runs start from an empty
    // history.
    auto changed = inputs;
    for (auto& v : changed[5])
        v = dist (rng);
    block.reset();
    const auto other = runBlock (block, changed);
    for (int s = 0; s < 20; ++s)
    {
        // At D = 4 the branch convs read the current pass and the passes 4 and 8 back, so input 5
        // reaches passes 5, 9 and 13 only. Every other pass must stay bit-identical.
        const bool reached = s == 5 || s == 9 || s == 13;
        EXPECT_EQ (base[(size_t)s] != other[(size_t)s], reached) << "pass " << s;
    }

    // A reset forgets the history: the same inputs give the same outputs bit for bit.
    block.reset();
    EXPECT_EQ (runBlock (block, inputs), base);
}
