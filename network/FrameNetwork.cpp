/*
 * Builds the network's layers over a shared weight set, whose weights and bias tensors are
 * attached through forEachWeightedLayer. run stages the band values as 256 one-float inputs and
 * passes them through the six band stages. It flattens the head's output for the input dense
 * layer, normalises and rectifies that, chains the twelve blocks, and applies the output dense
 * layer. reset clears the dense layers and blocks.
 */
#include "network/FrameNetwork.h"

#include "network/DecodedWeights.h"

#include <cstring>
#include <utility>

namespace
{
// A null built-in set becomes an exception carrying the stored message, so every default
// construction fails the same way.
std::shared_ptr<const NetworkWeights> builtinWeights()
{
    auto weights = NetworkWeights::builtin();
    if (weights == nullptr)
        throw WeightLiteralError (-1, NetworkWeights::builtinError());
    return weights;
}
} // namespace

FrameNetwork::FrameNetwork() : FrameNetwork (builtinWeights()) {}

// The temporary DecodedWeights is only needed while the set is arranged and is released when this
// delegation returns.
FrameNetwork::FrameNetwork (const WeightLiterals& literals)
    : FrameNetwork (std::make_shared<const NetworkWeights> (DecodedWeights (literals)))
{
}

FrameNetwork::FrameNetwork (std::shared_ptr<const NetworkWeights> set) : weights (std::move (set))
{
    buildPointers();
    // Each weighted layer takes the tensor at its literal index as weights and the next tensor as
    // its bias.
    forEachWeightedLayer (
        [this] (auto layerOf, int index)
        { layerOf (*this)->useWeights (weights->tensor (index), weights->tensor (index + 1)); });
}

void FrameNetwork::buildPointers()
{
    inputValues.resize ((std::size_t)numBands);
    // Each band gets its own one-float vector, and the pointers stored here stay valid because
    // those vectors are not resized later.
    inputPointers.reserve ((std::size_t)numBands);
    for (auto& v : inputValues)
    {
        v.assign (1, 0.0f);
        inputPointers.push_back (v.data());
    }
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

    // Every stage reads the previous one's output pointers; the stages called with 2 and true are
    // those whose last template argument is half their input stage's (256 to 128, 128 to 64, 64 to
    // 32).
    bandConv1.processBand (inputPointers.data(), 1, false);
    bandConv2.processBand (bandConv1.outputPointers.data(), 2, true);
    bandConv3.processBand (bandConv2.outputPointers.data(), 1, false);
    bandConv4.processBand (bandConv3.outputPointers.data(), 2, true);
    bandConv5.processBand (bandConv4.outputPointers.data(), 2, true);
    bandPointwise.processBand (bandConv5.outputPointers.data(), 1, false);

    // Concatenates 32 groups of 24 values into the 768 inputs of inputDense, group by group.
    for (int p = 0; p < 32; ++p)
        std::memcpy (headOutput.data() + 24 * p, bandPointwise.outputs[(std::size_t)p].data(),
                     24 * sizeof (float));

    inputDense.process (headOutput.data());
    layerNorm<256> (inputDense.y.data(), normScratch.data());
    for (int i = 0; i < 256; ++i)
        blockInput[(std::size_t)i] = rectified (normScratch[(std::size_t)i]);

    // Each block reads the previous block's output, never its own, as BranchBlock::process
    // requires.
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
