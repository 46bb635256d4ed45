#pragma once
#include "network/BranchBlock.h"
#include "network/NetworkWeights.h"
#include "network/StreamingLayer.h"

#include <array>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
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
// twelve residual blocks that look across frames, and an output dense layer. Its layers read their
// weights from a NetworkWeights set that it shares with every network built from the same set and keeps
// alive; it owns only its streaming state. Built on the heap, never copied or moved (the pointer lists
// point into its own vectors).
class FrameNetwork
{
public:
    static constexpr int numBands = 256;
    static constexpr int numBlocks = 12;

    // Reads the built-in weights (arranged once per process, shared by every network of every instance).
    FrameNetwork();
    // Reads an arranged set, shared with every other network built from it.
    explicit FrameNetwork (std::shared_ptr<const NetworkWeights> weights);
    // Arranges a set of its own from another set of 616 literals (the checks); a network built from
    // sharedWeights() shares it.
    explicit FrameNetwork (const WeightLiterals& literals);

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

    // The set this network reads, for building another network that shares it.
    const std::shared_ptr<const NetworkWeights>& sharedWeights() const noexcept { return weights; }

    // Calls visit (layerOf, index) for every layer with weights, in the order of the literals: layerOf
    // (network) points at that layer of a network (its type alone tells a set how to arrange the
    // literal), index is the literal of its weights; its bias is the next literal. The one place that
    // ties literals to layers.
    template <typename Visit> static void forEachWeightedLayer (Visit&& visit);

    template <int I, int O, int K, int P> using BandLayer = BandConvLayer<I, O, K, P, SharedLayerWeights>;
    template <int I, int O> using DenseLayer = StreamingLayer<I, O, 1, 1, SharedLayerWeights>;
    template <int D> using Block = BranchBlock<D, SharedLayerWeights>;

    std::vector<float*> inputPointers;
    std::vector<std::vector<float>> inputValues;
    BandLayer<1, 16, 3, 256> bandConv1;
    BandLayer<16, 16, 3, 128> bandConv2;
    BandLayer<16, 32, 3, 128> bandConv3;
    BandLayer<32, 32, 3, 64> bandConv4;
    BandLayer<32, 64, 3, 32> bandConv5;
    BandLayer<64, 24, 1, 32> bandPointwise;
    std::array<float, 768> headOutput;
    DenseLayer<768, 256> inputDense;
    std::tuple<Block<1>, Block<2>, Block<4>, Block<8>, Block<1>, Block<2>, Block<4>, Block<8>, Block<1>,
               Block<2>, Block<4>, Block<8>>
        blocks;
    DenseLayer<256, 256> outputDense;
    std::array<float, 256> blockInput;
    std::array<float, 256> normScratch;
    std::array<float, 256> output;

private:
    std::shared_ptr<const NetworkWeights> weights;

    void buildPointers();

    template <std::size_t B, typename Visit> static void visitBlock (Visit& visit);
    template <typename Visit, std::size_t... B>
    static void visitBlocks (Visit& visit, std::index_sequence<B...>)
    {
        (visitBlock<B> (visit), ...);
    }
};

template <typename Visit> void FrameNetwork::forEachWeightedLayer (Visit&& visit)
{
    visit ([] (auto& n) { return &n.bandConv1; }, 0);
    visit ([] (auto& n) { return &n.bandConv2; }, 2);
    visit ([] (auto& n) { return &n.bandConv3; }, 4);
    visit ([] (auto& n) { return &n.bandConv4; }, 6);
    visit ([] (auto& n) { return &n.bandConv5; }, 8);
    visit ([] (auto& n) { return &n.bandPointwise; }, 10);
    visit ([] (auto& n) { return &n.inputDense; }, 12);
    visit ([] (auto& n) { return &n.outputDense; }, 14);
    visitBlocks (visit, std::make_index_sequence<numBlocks>{});
}

// Block B's literals follow the 16 of the head and the dense layers and those of the blocks before it: per
// branch the pointwise layer's weights and bias, then the convolution's; then the output layer's.
template <std::size_t B, typename Visit> void FrameNetwork::visitBlock (Visit& visit)
{
    using BlockType = std::tuple_element_t<B, decltype (blocks)>;
    constexpr int literalsPerBlock = 4 * BlockType::numBranches + 2;
    const int first = 16 + (int)B * literalsPerBlock;
    for (int b = 0; b < BlockType::numBranches; ++b)
    {
        const auto branch = (std::size_t)b;
        visit ([branch] (auto& n) { return &std::get<B> (n.blocks).branches[branch].pointwise; },
               first + 4 * b);
        visit ([branch] (auto& n) { return &std::get<B> (n.blocks).branches[branch].conv; },
               first + 4 * b + 2);
    }
    visit ([] (auto& n) { return &std::get<B> (n.blocks).outputLayer; }, first + literalsPerBlock - 2);
}
