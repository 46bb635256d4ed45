#pragma once
#include "network/BranchBlock.h"
#include "network/DecodedWeights.h"
#include "network/StreamingLayer.h"

#include <array>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

// The 616 weight literals of one network, in index order.
using WeightLiterals = std::vector<std::string_view>;

constexpr std::size_t numWeightLiterals = 616;

// Thrown by the construction when the literal set is unusable: the wrong number of literals, or a
// literal that decodes to a value count other than its tensor's (index names that literal).
class WeightLiteralError : public std::runtime_error
{
public:
    WeightLiteralError (int literalIndex, const std::string& message)
        : std::runtime_error (message), index (literalIndex)
    {
    }

    const int index; // -1 when the set as a whole is wrong
};

// The built-in literals: the embedded resource split into its lines (done once per process).
const WeightLiterals& builtinWeightLiterals();

// The gain-estimation network of one channel: a head along the band axis of the frame, a dense layer,
// twelve residual blocks that look across frames, and an output dense layer. Built on the heap, never
// copied or moved (the pointer lists point into its own vectors).
class FrameNetwork
{
public:
    static constexpr int numBands = 256;
    static constexpr int numBlocks = 12;

    // Builds every layer and fills the weights from the built-in literals (decoded once per process).
    FrameNetwork();
    // Builds every layer and fills the weights from another set of 616 literals.
    explicit FrameNetwork (const WeightLiterals& literals);
    // Builds every layer and copies the weights from decoded literals.
    explicit FrameNetwork (const DecodedWeights& weights);

    FrameNetwork (const FrameNetwork&) = delete;
    FrameNetwork& operator= (const FrameNetwork&) = delete;

    // Clears the streaming state (the histories of the dense layers and of every block).
    void reset();

    // One forward pass over 256 normalised band values: stages them, runs the band head, the input
    // dense layer, the blocks and the output dense layer. The 256 raw outputs (before any sigmoid) are
    // then in outputDense.y and are also copied to `output`.
    void run (const float* bandValues);

    // Raw outputs of the last pass (outputDense.y).
    const float* logits() const noexcept { return outputDense.y.data(); }

    // Calls f(block) for blocks 0 to 11 in order.
    template <typename F> void forEachBlock (F&& f)
    {
        std::apply ([&f] (auto&... b) { (f (b), ...); }, blocks);
    }

    std::vector<float*> inputPointers;
    std::vector<std::vector<float>> inputValues;
    BandConvLayer<1, 16, 3, 256> bandConv1;
    BandConvLayer<16, 16, 3, 128> bandConv2;
    BandConvLayer<16, 32, 3, 128> bandConv3;
    BandConvLayer<32, 32, 3, 64> bandConv4;
    BandConvLayer<32, 64, 3, 32> bandConv5;
    BandConvLayer<64, 24, 1, 32> bandPointwise;
    std::array<float, 768> headOutput;
    StreamingLayer<768, 256, 1, 1> inputDense;
    std::tuple<BranchBlock<1>, BranchBlock<2>, BranchBlock<4>, BranchBlock<8>, BranchBlock<1>, BranchBlock<2>,
               BranchBlock<4>, BranchBlock<8>, BranchBlock<1>, BranchBlock<2>, BranchBlock<4>, BranchBlock<8>>
        blocks;
    StreamingLayer<256, 256, 1, 1> outputDense;
    std::array<float, 256> blockInput;
    std::array<float, 256> normScratch;
    std::array<float, 256> output;

private:
    void buildPointers();
    void loadWeights (const DecodedWeights& weights);
};
