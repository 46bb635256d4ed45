/*
 * Builds the literal sets the network tests feed to FrameNetwork, and the double-precision
 * ReferenceNetwork they compare it with. literalShapes fixes the order and size of all 616
 * literals. makeSeededSet and makeZeroSet fill tensors of those shapes and encode each one with
 * encodeBase64 into texts, and rebuildViews makes the views the construction takes.
 * ReferenceNetwork reads the float tensors directly, so a literal that the network decodes or
 * places wrongly shows up as a mismatch.
 */
#pragma once
// Small seeded literal sets for the network tests, and an independent reference computation of the
// whole pass in double precision straight from the literal tensors (no code shared with the network).

#include "network/FrameNetwork.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace testnet
{
// The 256 band values of one frame, uniform in 0..1.5 (about the range the processor feeds the network).
inline std::vector<float> randomBands (std::mt19937& rng)
{
    std::uniform_real_distribution<float> dist (0.0f, 1.5f);
    std::vector<float> bands (256);
    for (auto& v : bands)
        v = dist (rng);
    return bands;
}

// `count` such frames from a generator seeded with `seed`.
inline std::vector<std::vector<float>> seededFrames (unsigned seed, int count)
{
    std::mt19937 rng (seed);
    std::vector<std::vector<float>> frames;
    for (int i = 0; i < count; ++i)
        frames.push_back (randomBands (rng));
    return frames;
}

// A weight has outputs × inputs × taps values. A bias has inputs and taps of 0, and count() treats
// each 0 as 1, so a bias holds outputs values.
struct TensorShape
{
    int outputs, inputs, taps; // taps 0 for a bias
    std::size_t count() const
    {
        return (std::size_t)outputs * (std::size_t) (inputs > 0 ? inputs : 1) *
               (std::size_t) (taps > 0 ? taps : 1);
    }
};

// Each layer adds a weight literal then its bias, so weights sit at even indices. The eight front
// layers fill literals 0 to 15. Each of the 12 blocks then adds 50 literals: twelve branches of a
// pointwise layer and a 3-tap conv (branch b of block k starts at 16 + 50k + 4b), and an output
// layer at 64 + 50k. That gives 16 + 12 × 50 = 616.
inline std::vector<TensorShape> literalShapes()
{
    std::vector<TensorShape> s;
    auto layer = [&s] (int o, int i, int k)
    {
        s.push_back ({o, i, k});
        s.push_back ({o, 0, 0});
    };
    layer (16, 1, 3);
    layer (16, 16, 3);
    layer (32, 16, 3);
    layer (32, 32, 3);
    layer (64, 32, 3);
    // A 1-tap layer from 64 to 24 channels, used at each of the 32 positions left after the convs;
    // 32 × 24 = 768 feeds the next layer.
    layer (24, 64, 1);
    layer (256, 768, 1);
    layer (256, 256, 1);
    for (int k = 0; k < 12; ++k)
    {
        for (int b = 0; b < 12; ++b)
        {
            layer (32, 256, 1);
            layer (32, 32, 3);
        }
        layer (256, 384, 1);
    }
    return s;
}

// Writes each float's bit pattern low byte first, whatever the host byte order, then turns every 3
// bytes into 4 characters. One value is 4 bytes: one full group plus 1 leftover byte, giving 4 + 2
// characters and '==', 8 in all.
inline std::string encodeBase64 (const std::vector<float>& values)
{
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<std::uint8_t> bytes (values.size() * 4);
    for (std::size_t k = 0; k < values.size(); ++k)
    {
        std::uint32_t v;
        std::memcpy (&v, &values[k], 4);
        for (int j = 0; j < 4; ++j)
            bytes[4 * k + (std::size_t)j] = (std::uint8_t) (v >> (8 * j));
    }
    std::string out;
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3)
    {
        const std::uint32_t v =
            ((std::uint32_t)bytes[i] << 16) | ((std::uint32_t)bytes[i + 1] << 8) | bytes[i + 2];
        for (int j = 3; j >= 0; --j)
            out += alphabet[(v >> (6 * j)) & 63];
    }
    // The leftover is 0, 1 or 2 bytes: 1 gives two characters and '==', 2 gives three characters
    // and '='.
    const std::size_t rest = bytes.size() - i;
    if (rest == 1)
    {
        const std::uint32_t v = (std::uint32_t)bytes[i] << 16;
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += "==";
    }
    else if (rest == 2)
    {
        const std::uint32_t v = ((std::uint32_t)bytes[i] << 16) | ((std::uint32_t)bytes[i + 1] << 8);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

// A literal set with its tensors and text; `views` is what the construction takes.
struct LiteralSet
{
    // tensors and texts run in parallel, one entry per literal in literalShapes order.
    std::vector<std::vector<float>> tensors;
    std::vector<std::string> texts;
    WeightLiterals views;

    // Must be called after texts change, since views are built from texts; tests that edit a
    // tensor re-encode its text first.
    void rebuildViews()
    {
        views.clear();
        for (auto& t : texts)
            views.push_back (t);
    }
};

// Uniform values within +-scale / sqrt(fan-in), like a fresh initialisation.
inline LiteralSet makeSeededSet (unsigned seed, float scale = 1.0f)
{
    std::mt19937 rng (seed);
    LiteralSet set;
    const auto shapes = literalShapes();
    // A bias has no inputs of its own, so it takes the fan-in of the weight literal before it.
    int lastFanIn = 1;
    for (const auto& shape : shapes)
    {
        const int fanIn = shape.inputs > 0 ? shape.inputs * (shape.taps > 0 ? shape.taps : 1) : lastFanIn;
        lastFanIn = fanIn;
        // For layer (32, 32, 3) the fan-in is 96 and the bound is 1/sqrt(96), about 0.102, for
        // both the weights and their bias.
        const float bound = scale / std::sqrt ((float)fanIn);
        std::uniform_real_distribution<float> dist (-bound, bound);
        std::vector<float> t (shape.count());
        for (auto& v : t)
            v = dist (rng);
        set.texts.push_back (encodeBase64 (t));
        set.tensors.push_back (std::move (t));
    }
    set.rebuildViews();
    return set;
}

// A set of zeros except for the given tensors (used by the placement tests).
inline LiteralSet makeZeroSet()
{
    LiteralSet set;
    for (const auto& shape : literalShapes())
    {
        std::vector<float> t (shape.count(), 0.0f);
        set.texts.push_back (encodeBase64 (t));
        set.tensors.push_back (std::move (t));
    }
    set.rebuildViews();
    return set;
}

// Independent reference of the network pass, in double precision, over a sequence of frames.
class ReferenceNetwork
{
public:
    // Keeps a reference rather than a copy, so the tensors must outlive this object.
    explicit ReferenceNetwork (const std::vector<std::vector<float>>& t) : tensors (t) {}

    // Returns the 256 raw outputs for the next frame of 256 band values.
    std::vector<double> step (const std::vector<float>& bands)
    {
        using Seq = std::vector<std::vector<double>>;
        // 256 positions of one channel each.
        Seq x (256, std::vector<double> (1));
        for (int p = 0; p < 256; ++p)
            x[(size_t)p][0] = bands[(size_t)p];

        // A 3-tap conv with weights indexed (o*inCh + i)*3 + t. Stride 1 reads j-1, j and j+1;
        // stride 2 reads 2j, 2j+1 and 2j+2 and gives n / stride positions. Reads outside 0..n-1
        // are skipped, which acts as zero padding.
        auto conv3 = [this] (const Seq& in, int idx, int outCh, int stride, bool relu)
        {
            const auto& w = tensors[(size_t)idx];
            const auto& b = tensors[(size_t)idx + 1];
            const int n = (int)in.size(), inCh = (int)in[0].size();
            const int outN = n / stride;
            Seq out ((size_t)outN, std::vector<double> ((size_t)outCh));
            for (int j = 0; j < outN; ++j)
                for (int o = 0; o < outCh; ++o)
                {
                    double s = b[(size_t)o];
                    for (int t = 0; t < 3; ++t)
                    {
                        const int pos = stride == 1 ? j - 1 + t : 2 * j + t;
                        if (pos < 0 || pos >= n)
                            continue;
                        for (int i = 0; i < inCh; ++i)
                            s += (double)w[(size_t)((o * inCh + i) * 3 + t)] * in[(size_t)pos][(size_t)i];
                    }
                    out[(size_t)j][(size_t)o] = relu ? std::max (s, 0.0) : s;
                }
            return out;
        };
        // The output count comes from the bias length; weights are indexed o*inCh + i.
        auto dense = [this] (const std::vector<double>& in, int idx)
        {
            const auto& w = tensors[(size_t)idx];
            const auto& b = tensors[(size_t)idx + 1];
            const int inCh = (int)in.size(), outCh = (int)b.size();
            std::vector<double> out ((size_t)outCh);
            for (int o = 0; o < outCh; ++o)
            {
                double s = b[(size_t)o];
                for (int i = 0; i < inCh; ++i)
                    s += (double)w[(size_t)(o * inCh + i)] * in[(size_t)i];
                out[(size_t)o] = s;
            }
            return out;
        };
        // Normalises with the population variance plus 0.001 under the square root, then clamps
        // negatives to 0.
        auto normRelu = [] (std::vector<double> v)
        {
            double mean = 0, var = 0;
            for (double a : v)
                mean += a;
            mean /= (double)v.size();
            for (double a : v)
                var += (a - mean) * (a - mean);
            var /= (double)v.size();
            const double sd = std::sqrt (var + 0.001);
            for (double& a : v)
                a = std::max ((a - mean) / sd, 0.0);
            return v;
        };

        // Positions go 256, 256, 128, 128, 64, 32 through the five convs.
        auto h = conv3 (x, 0, 16, 1, false);
        h = conv3 (h, 2, 16, 2, true);
        h = conv3 (h, 4, 32, 1, false);
        h = conv3 (h, 6, 32, 2, true);
        h = conv3 (h, 8, 64, 2, true);
        std::vector<double> flat;
        // The same 64-to-24 layer runs at each of the 32 positions, and the results are
        // concatenated into 768 values.
        for (int p = 0; p < 32; ++p)
        {
            const auto o = dense (h[(size_t)p], 10);
            flat.insert (flat.end(), o.begin(), o.end());
        }
        auto v = normRelu (dense (flat, 12));

        // Sized on the first step only; later steps append to it, so every past pass is kept and
        // there is no reset.
        if (history.empty())
            history.assign (12, std::vector<std::vector<std::vector<double>>> (12));
        for (int k = 0; k < 12; ++k)
        {
            // The dilation cycles 1, 2, 4, 8 over the blocks.
            const int d = 1 << (k % 4);
            const auto r = normRelu (v);
            std::vector<double> concat;
            for (int b = 0; b < 12; ++b)
            {
                const int base = 16 + 50 * k + 4 * b;
                auto& hist = history[(size_t)k][(size_t)b];
                hist.push_back (normRelu (dense (r, base)));
                const auto& w = tensors[(size_t)base + 2];
                const auto& bias = tensors[(size_t)base + 3];
                // s is the index of the pass just appended.
                const int s = (int)hist.size() - 1;
                for (int o = 0; o < 32; ++o)
                {
                    double sum = bias[(size_t)o];
                    for (int t = 0; t < 3; ++t)
                    {
                        // Tap 2 reads the current pass, tap 1 the pass d back and tap 0 the pass
                        // 2d back. Passes before the first are skipped, like zero history: with d
                        // = 8 on pass 4, only tap 2 contributes.
                        const int past = s - (2 - t) * d;
                        if (past < 0)
                            continue;
                        for (int i = 0; i < 32; ++i)
                            sum += (double)w[(size_t)((o * 32 + i) * 3 + t)] * hist[(size_t)past][(size_t)i];
                    }
                    concat.push_back (sum);
                }
            }
            // 12 branches × 32 = 384 values go through the block's output layer, and the result is
            // added to v.
            const auto out = dense (normRelu (concat), 64 + 50 * k);
            for (int i = 0; i < 256; ++i)
                v[(size_t)i] += out[(size_t)i];
        }
        // The final layer, literals 14 and 15, runs on the residual sum after all 12 blocks.
        return dense (v, 14);
    }

private:
    const std::vector<std::vector<float>>& tensors;
    std::vector<std::vector<std::vector<std::vector<double>>>> history; // [block][branch][pass][32]
};
} // namespace testnet
