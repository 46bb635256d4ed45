#pragma once
#include "network/StreamingLayer.h"

#include <array>
#include <vector>

// One branch of a residual block: a pointwise projection of the block's rectified input to 32 values,
// normalised and rectified, then a causal three-tap convolution over earlier passes with dilation D.
template <int D, template <int, int, int> class Weights> struct BlockBranch
{
    StreamingLayer<256, 32, 1, 1, Weights> pointwise;
    StreamingLayer<32, 32, 3, D, Weights> conv;
    std::array<float, 32> normValues;
    std::array<float, 32> reluValues;
};

// Residual block: output = x + outputLayer(relu(norm(concat_b
// conv_b(relu(norm(pointwise_b(relu(norm(x))))))))). Only the branch convolutions keep values from one pass
// to the next; a block of dilation D looks 2D passes back. Weights: where the layers' weights live (see
// StreamingLayer).
template <int D, template <int, int, int> class Weights = OwnedLayerWeights> class BranchBlock
{
public:
    static constexpr int numBranches = 12;
    static constexpr int dilation = D;

    BranchBlock() : branches ((size_t)numBranches), concat (384, 0.0f) {}

    BranchBlock (const BranchBlock&) = delete;
    BranchBlock& operator= (const BranchBlock&) = delete;

    // x: 256 floats, unchanged during the call and not this block's own output.
    void process (const float* x)
    {
        layerNorm<256> (x, normInput.data());
        for (int i = 0; i < 256; ++i)
            reluInput[(size_t)i] = rectified (normInput[(size_t)i]);

        for (int b = 0; b < numBranches; ++b)
        {
            auto& branch = branches[(size_t)b];
            branch.pointwise.process (reluInput.data());
            layerNorm<32> (branch.pointwise.y.data(), branch.normValues.data());
            for (int j = 0; j < 32; ++j)
                branch.reluValues[(size_t)j] = rectified (branch.normValues[(size_t)j]);
            branch.conv.process (branch.reluValues.data());
            const float* convOut = branch.conv.y.data();
            for (int j = 0; j < 32; ++j)
                concat[(size_t)(32 * b + j)] = convOut[j];
        }

        layerNorm<384> (concat.data(), normConcat.data());
        for (int i = 0; i < 384; ++i)
            reluConcat[(size_t)i] = rectified (normConcat[(size_t)i]);

        outputLayer.process (reluConcat.data());
        float* out = outputLayer.y.data();
        for (int i = 0; i < 256; ++i)
            out[i] += x[i];
    }

    void reset()
    {
        for (auto& branch : branches)
        {
            branch.pointwise.reset();
            branch.conv.reset();
        }
    }

    const float* output() const noexcept { return outputLayer.y.data(); }

    std::vector<BlockBranch<D, Weights>> branches;
    std::vector<float> concat;
    StreamingLayer<384, 256, 1, 1, Weights> outputLayer;
    std::array<float, 256> normInput;
    std::array<float, 256> reluInput;
    std::array<float, 384> normConcat;
    std::array<float, 384> reluConcat;
};
