#pragma once
// GCC 12 reports a false "iteration ... invokes undefined behavior" inside Eigen's row-major
// matrix-vector kernel (a loop bound it cannot see is guarded); the header's own locations are exempted.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Waggressive-loop-optimizations"
#endif
#include <Eigen/Core>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#include "network/RowProduct.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

// The weights of a layer held by the layer itself, zero until its user sets them: a layer used on its
// own. taps[t] is the I x O matrix of tap t (column-major), bias a 1 x O row.
template <int I, int O, int K> struct OwnedLayerWeights
{
    OwnedLayerWeights() : bias (Eigen::MatrixXf::Zero (1, O))
    {
        taps.reserve (K);
        for (int t = 0; t < K; ++t)
            taps.emplace_back (Eigen::MatrixXf::Zero (I, O));
    }

    std::vector<Eigen::MatrixXf> taps;
    Eigen::MatrixXf bias;
};

// The weights of a layer of a network, read in place from a set that every network built from it shares
// (NetworkWeights) and that the network keeps alive: the layer holds only views of the same shapes as
// OwnedLayerWeights, so the layer's code reads both alike. Empty until useWeights.
template <int I, int O, int K> struct SharedLayerWeights
{
    using View = Eigen::Map<const Eigen::MatrixXf>;

    SharedLayerWeights() : bias (nullptr, 1, O) {}

    // taps points at K matrices of I x O floats one after the other, biasValues at O floats.
    void useWeights (const float* tapValues, const float* biasValues)
    {
        taps.clear();
        taps.reserve (K);
        for (int t = 0; t < K; ++t)
            taps.emplace_back (tapValues + (std::size_t)t * I * O, I, O);
        // A map cannot be reassigned; the matrix library's documented way to aim it elsewhere.
        new (&bias) View (biasValues, 1, O);
    }

    std::vector<View> taps;
    View bias;
};

// Causal one-dimensional convolution over a stream of input vectors: each process() takes the next
// input row x (1 x I) and leaves y = bias + sum_t ring(newest - t*D) * taps[t] in y. With K = 1 it is a
// plain dense layer. The history is stored twice (rows m and m + L) so the K rows that the taps read
// are always a run without wrap-around. Weights says where taps and bias live (OwnedLayerWeights or
// SharedLayerWeights); its own members are only its streaming state.
template <int I, int O, int K, int D, template <int, int, int> class Weights = OwnedLayerWeights>
class StreamingLayer : public Weights<I, O, K>
{
public:
    using Weights<I, O, K>::taps;
    using Weights<I, O, K>::bias;

    static constexpr int numInputs = I;
    static constexpr int numOutputs = O;
    static constexpr int numTaps = K;
    static constexpr int dilation = D;
    static constexpr int ringLength = K * D;

    StreamingLayer()
        : ring (Eigen::MatrixXf::Zero (2 * ringLength, I)), y (Eigen::MatrixXf::Zero (1, O)),
          product (Eigen::MatrixXf::Zero (1, O))
    {
        reset();
    }

    StreamingLayer (const StreamingLayer&) = delete;
    StreamingLayer& operator= (const StreamingLayer&) = delete;

    // x points at I floats; it may be another layer's y.
    void process (const float* x)
    {
        const int n = counter;
        store (x, n);

        if (y.rows() != 1 || y.cols() != O)
            y.resize (1, O);
        if constexpr (useRowProduct)
        {
            // The streaming kernel, for every layer whose input count is a multiple of 16 (all but
            // bandConv1), with all taps in one accumulation: y = bias + sum_t row_t * taps[t]. Tap 0
            // reads the row just stored, which is x itself; an older row is gathered from the ring (the
            // ring is column-major) into a contiguous copy first.
            const float* rows[K];
            const float* weights[K];
            for (int t = 0; t < K; ++t)
            {
                weights[t] = taps[(size_t)t].data();
                rows[t] = x;
                if (t > 0)
                {
                    const float* src = ring.data() + (n + t * D);
                    float* copy = contiguous.data() + (size_t)(t - 1) * I;
                    for (int i = 0; i < I; ++i)
                        copy[i] = src[(size_t)i * (2 * ringLength)];
                    rows[t] = copy;
                }
            }
            rowsTimesMatrices (rows, weights, K, (std::size_t)I, (std::size_t)O, bias.data(), y.data());
        }
        else
        {
            // The product rows read from the ring are strided (the ring is column-major); the
            // fixed-size maps give the matrix library constant bounds. Each tap's product is completed
            // in a scratch row before it is added, so that three taps sum as ((bias + p0) + p1) + p2.
            RowOut out (y.data());
            out = ConstRowOut (bias.data());
            RowOut scratch (product.data());
            for (int t = 0; t < K; ++t)
            {
                if constexpr (I == 1)
                {
                    // A single input channel: the product is that value times the tap's only row.
                    scratch.noalias() = ring (n + t * D, 0) * ConstRowOut (taps[(size_t)t].data());
                }
                else
                {
                    const RingRow row (ring.data() + (n + t * D), 1, I, RingStride (2 * ringLength));
                    scratch.noalias() = row * ConstWeights (taps[(size_t)t].data());
                }
                out += scratch;
            }
        }
        step (n);
    }

    // Enters x into the history without computing an output (y keeps its previous value).
    void push (const float* x)
    {
        const int n = counter;
        store (x, n);
        step (n);
    }

    void reset()
    {
        counter = 0;
        ring.setZero();
    }

    std::int32_t counter = 0;
    Eigen::MatrixXf ring;
    Eigen::MatrixXf y;

private:
    using RowOut = Eigen::Map<Eigen::Matrix<float, 1, O>>;
    using ConstRowOut = Eigen::Map<const Eigen::Matrix<float, 1, O>>;
    using ConstWeights = Eigen::Map<const Eigen::Matrix<float, I, O>>;
    using RingStride = Eigen::InnerStride<Eigen::Dynamic>;
    using RingRow = Eigen::Map<const Eigen::Matrix<float, 1, I>, 0, RingStride>;

    void store (const float* x, int n)
    {
        constexpr int rows = 2 * ringLength;
        float* column = ring.data();
        for (int i = 0; i < I; ++i, column += rows)
        {
            column[n] = x[i];
            column[n + ringLength] = x[i];
        }
    }

    void step (int n) { counter = n == 0 ? ringLength - 1 : n - 1; }

    static constexpr bool useRowProduct = I % 16 == 0;

    Eigen::MatrixXf product; // scratch row for one tap's product
    static constexpr int gatherSize = (useRowProduct && K > 1) ? (K - 1) * I : 1;
    std::array<float, gatherSize> contiguous{}; // the older ring rows being multiplied
};

// A streaming layer driven along the band axis of one frame: every band pass starts from a cleared
// ring and keeps the output at each position for the next band layer.
template <int I, int O, int K, int P, template <int, int, int> class Weights = OwnedLayerWeights>
class BandConvLayer : public StreamingLayer<I, O, K, 1, Weights>
{
public:
    using Base = StreamingLayer<I, O, K, 1, Weights>;
    static constexpr int numPositions = P;

    BandConvLayer() : outputs ((size_t)P), zeroPad ((size_t)I, 0.0f)
    {
        outputPointers.reserve ((size_t)P);
        for (auto& v : outputs)
        {
            v.assign ((size_t)O, 0.0f);
            outputPointers.push_back (v.data());
        }
    }

    // in holds P * stride pointers (P for a one-tap layer), each to I floats.
    void processBand (const float* const* in, int stride, bool rectify)
    {
        Base::reset();
        if constexpr (K == 1)
        {
            for (int p = 0; p < P; ++p)
            {
                Base::process (in[p]);
                storeAt (p, rectify);
            }
        }
        else
        {
            const int n = P * stride;
            Base::push (in[0]);
            for (int p = 1; p < n; ++p)
            {
                if (stride == 1)
                {
                    Base::process (in[p]);
                    storeAt (p - 1, rectify);
                }
                else if ((p & 1) != 0)
                {
                    Base::push (in[p]);
                }
                else
                {
                    Base::process (in[p]);
                    storeAt (p / 2 - 1, rectify);
                }
            }
            Base::process (zeroPad.data());
            storeAt (P - 1, rectify);
        }
    }

    std::vector<float*> outputPointers;
    std::vector<std::vector<float>> outputs;
    std::vector<float> zeroPad;

private:
    void storeAt (int j, bool rectify)
    {
        const float* src = Base::y.data();
        float* dst = outputs[(size_t)j].data();
        if (rectify)
        {
            for (int o = 0; o < O; ++o)
                dst[o] = src[o] > 0.0f ? src[o] : 0.0f;
        }
        else
        {
            for (int o = 0; o < O; ++o)
                dst[o] = src[o];
        }
    }
};

// Layer normalisation without gain or offset: (x - mean) / sqrt(var + 0.001), population variance.
template <int N> inline void layerNorm (const float* in, float* out)
{
    float s = 0.0f;
    for (int i = 0; i < N; ++i)
        s += in[i];
    const float mean = s / (float)N;
    float q = 0.0f;
    for (int i = 0; i < N; ++i)
    {
        const float dev = in[i] - mean;
        q += dev * dev;
    }
    const float var = q / (float)N;
    const float sd = (float)std::sqrt ((double)var + 0.001);
    for (int i = 0; i < N; ++i)
        out[i] = (in[i] - mean) / sd;
}

// max(v, 0) with a NaN giving 0.
inline float rectified (float v) noexcept
{
    return v > 0.0f ? v : 0.0f;
}
