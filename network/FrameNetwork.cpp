#include "network/FrameNetwork.h"

#include <cstdint>
#include <cstring>

namespace
{
// The values of literal `index`, which must be exactly `count`: any other count fails the construction
// (a damaged or mismatched set must not leave a half-filled layer in use).
const float* valuesOf (const DecodedWeights& weights, int index, std::size_t count)
{
    const std::size_t values = weights.count ((std::size_t)index);
    if (values != count)
        throw WeightLiteralError (index, "weight literal " + std::to_string (index) + " decodes to " +
                                             std::to_string (values) + " values, expected " +
                                             std::to_string (count));
    return weights.values ((std::size_t)index);
}

void copyExactly (const DecodedWeights& weights, int index, float* dest, std::size_t count)
{
    std::memcpy (dest, valuesOf (weights, index, count), count * sizeof (float));
}

// One-tap weights [outputs][inputs]: element o * I + i goes to row i, column o, which in column-major
// storage is the decoded order itself.
template <typename Layer> void fillOneTap (Layer& layer, const DecodedWeights& weights, int index)
{
    static_assert (Layer::numTaps == 1);
    copyExactly (weights, index, layer.taps[0].data(), (std::size_t)Layer::numInputs * Layer::numOutputs);
    copyExactly (weights, index + 1, layer.bias.data(), (std::size_t)Layer::numOutputs);
}

// Three-tap weights [outputs][inputs][3]: element (o * I + i) * 3 + t goes to tap matrix 2 - t, row i,
// column o, so that literal tap 2 multiplies the newest input.
template <typename Layer> void fillThreeTap (Layer& layer, const DecodedWeights& weights, int index)
{
    static_assert (Layer::numTaps == 3);
    constexpr int I = Layer::numInputs, O = Layer::numOutputs;
    const float* source = valuesOf (weights, index, (std::size_t)I * O * 3);
    for (int o = 0; o < O; ++o)
        for (int i = 0; i < I; ++i)
            for (int t = 0; t < 3; ++t)
                layer.taps[(std::size_t) (2 - t)](i, o) = source[(std::size_t) ((o * I + i) * 3 + t)];
    copyExactly (weights, index + 1, layer.bias.data(), (std::size_t)O);
}

const DecodedWeights& builtinWeights()
{
    const auto* weights = DecodedWeights::builtin();
    if (weights == nullptr)
        throw WeightLiteralError (-1, DecodedWeights::builtinError());
    return *weights;
}
} // namespace

FrameNetwork::FrameNetwork() : FrameNetwork (builtinWeights()) {}

FrameNetwork::FrameNetwork (const WeightLiterals& literals) : FrameNetwork (DecodedWeights (literals)) {}

FrameNetwork::FrameNetwork (const DecodedWeights& weights)
{
    buildPointers();
    loadWeights (weights);
}

void FrameNetwork::buildPointers()
{
    inputValues.resize ((std::size_t)numBands);
    inputPointers.reserve ((std::size_t)numBands);
    for (auto& v : inputValues)
    {
        v.assign (1, 0.0f);
        inputPointers.push_back (v.data());
    }
}

void FrameNetwork::loadWeights (const DecodedWeights& weights)
{
    if (weights.numLiterals() != numWeightLiterals)
        throw WeightLiteralError (-1, "expected " + std::to_string (numWeightLiterals) +
                                          " weight literals, got " + std::to_string (weights.numLiterals()));

    fillThreeTap (bandConv1, weights, 0);
    fillThreeTap (bandConv2, weights, 2);
    fillThreeTap (bandConv3, weights, 4);
    fillThreeTap (bandConv4, weights, 6);
    fillThreeTap (bandConv5, weights, 8);
    fillOneTap (bandPointwise, weights, 10);
    fillOneTap (inputDense, weights, 12);
    fillOneTap (outputDense, weights, 14);

    int index = 16;
    forEachBlock (
        [&] (auto& block)
        {
            for (auto& branch : block.branches)
            {
                fillOneTap (branch.pointwise, weights, index);
                fillThreeTap (branch.conv, weights, index + 2);
                index += 4;
            }
            fillOneTap (block.outputLayer, weights, index);
            index += 2;
        });
}

void FrameNetwork::reset()
{
    inputDense.reset();
    forEachBlock ([] (auto& block) { block.reset(); });
    outputDense.reset();
}

void FrameNetwork::run (const float* bandValues)
{
    for (int k = 0; k < numBands; ++k)
        inputValues[(std::size_t)k][0] = bandValues[k];

    bandConv1.processBand (inputPointers.data(), 1, false);
    bandConv2.processBand (bandConv1.outputPointers.data(), 2, true);
    bandConv3.processBand (bandConv2.outputPointers.data(), 1, false);
    bandConv4.processBand (bandConv3.outputPointers.data(), 2, true);
    bandConv5.processBand (bandConv4.outputPointers.data(), 2, true);
    bandPointwise.processBand (bandConv5.outputPointers.data(), 1, false);

    for (int p = 0; p < 32; ++p)
        std::memcpy (headOutput.data() + 24 * p, bandPointwise.outputs[(std::size_t)p].data(),
                     24 * sizeof (float));

    inputDense.process (headOutput.data());
    layerNorm<256> (inputDense.y.data(), normScratch.data());
    for (int i = 0; i < 256; ++i)
        blockInput[(std::size_t)i] = rectified (normScratch[(std::size_t)i]);

    const float* blockIn = blockInput.data();
    forEachBlock (
        [&blockIn] (auto& block)
        {
            block.process (blockIn);
            blockIn = block.output();
        });

    outputDense.process (blockIn);
    std::memcpy (output.data(), outputDense.y.data(), sizeof (float) * 256);
}
