#include "network/FrameNetwork.h"

#include "network/Base64.h"

#include <cstdint>
#include <cstring>

namespace
{
// Decodes literal `index` into exactly `count` floats at `dest`; any other value count fails the
// construction (a damaged or mismatched set must not leave a half-filled layer in use).
void decodeExactly (const WeightLiterals& literals, int index, float* dest, std::size_t count)
{
    const std::string_view text = literals[(std::size_t)index];
    const std::size_t bytes = decodeBase64Bytes (text, reinterpret_cast<std::uint8_t*> (dest), count * 4);
    const std::size_t values = bytes / 4;
    if (values != count)
        throw WeightLiteralError (index, "weight literal " + std::to_string (index) + " decodes to " +
                                             std::to_string (values) + " values, expected " +
                                             std::to_string (count));
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    for (std::size_t k = 0; k < count; ++k)
    {
        std::uint32_t v;
        std::memcpy (&v, dest + k, 4);
        v = __builtin_bswap32 (v);
        std::memcpy (dest + k, &v, 4);
    }
#endif
}

// One-tap weights [outputs][inputs]: element o * I + i goes to row i, column o, which in column-major
// storage is the decoded order itself.
template <typename Layer> void fillOneTap (Layer& layer, const WeightLiterals& literals, int index)
{
    static_assert (Layer::numTaps == 1);
    decodeExactly (literals, index, layer.taps[0].data(), (std::size_t)Layer::numInputs * Layer::numOutputs);
    decodeExactly (literals, index + 1, layer.bias.data(), (std::size_t)Layer::numOutputs);
}

// Three-tap weights [outputs][inputs][3]: element (o * I + i) * 3 + t goes to tap matrix 2 - t, row i,
// column o, so that literal tap 2 multiplies the newest input.
template <typename Layer>
void fillThreeTap (Layer& layer, const WeightLiterals& literals, int index, std::vector<float>& scratch)
{
    static_assert (Layer::numTaps == 3);
    constexpr int I = Layer::numInputs, O = Layer::numOutputs;
    scratch.resize ((std::size_t)I * O * 3);
    decodeExactly (literals, index, scratch.data(), scratch.size());
    for (int o = 0; o < O; ++o)
        for (int i = 0; i < I; ++i)
            for (int t = 0; t < 3; ++t)
                layer.taps[(std::size_t) (2 - t)](i, o) = scratch[(std::size_t) ((o * I + i) * 3 + t)];
    decodeExactly (literals, index + 1, layer.bias.data(), (std::size_t)O);
}
} // namespace

FrameNetwork::FrameNetwork() : FrameNetwork (builtinWeightLiterals()) {}

FrameNetwork::FrameNetwork (const WeightLiterals& literals)
{
    buildPointers();
    loadWeights (literals);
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

void FrameNetwork::loadWeights (const WeightLiterals& literals)
{
    if (literals.size() != numWeightLiterals)
        throw WeightLiteralError (-1, "expected " + std::to_string (numWeightLiterals) +
                                          " weight literals, got " + std::to_string (literals.size()));

    std::vector<float> scratch;
    fillThreeTap (bandConv1, literals, 0, scratch);
    fillThreeTap (bandConv2, literals, 2, scratch);
    fillThreeTap (bandConv3, literals, 4, scratch);
    fillThreeTap (bandConv4, literals, 6, scratch);
    fillThreeTap (bandConv5, literals, 8, scratch);
    fillOneTap (bandPointwise, literals, 10);
    fillOneTap (inputDense, literals, 12);
    fillOneTap (outputDense, literals, 14);

    int index = 16;
    forEachBlock (
        [&] (auto& block)
        {
            for (auto& branch : block.branches)
            {
                fillOneTap (branch.pointwise, literals, index);
                fillThreeTap (branch.conv, literals, index + 2, scratch);
                index += 4;
            }
            fillOneTap (block.outputLayer, literals, index);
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
