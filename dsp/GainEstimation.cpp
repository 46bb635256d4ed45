#include "dsp/GainEstimation.h"

#include "dsp/GainTable.h"
#include "network/FrameNetwork.h"

#include <cmath>
#include <cstddef>

namespace GainEstimation
{
namespace
{
constexpr float snrMeanDb = 5.0f;
constexpr float snrStdDb = 22.0f;

constexpr float centralCoefficients[] = {5.4387783e-9f,  1.4328545e-7f,  1.2277479e-6f, 1.12963626e-7f,
                                         -5.6153076e-5f, -1.4769763e-4f, 2.3146868e-3f, 1.1539258e-2f,
                                         -0.23201548f,   0.8862269f};
constexpr float tailCoefficients[] = {3.0369757e-10f, 2.932431e-8f,  1.2215033e-6f,
                                      2.8410896e-5f,  3.9355297e-4f, 3.0269881e-3f,
                                      4.831858e-3f,   -0.26464614f,  0.8400165f};

template <std::size_t N> float horner (const float (&c)[N], float w) noexcept
{
    float p = c[0];
    for (std::size_t i = 1; i < N; ++i)
        p = std::fma (p, w, c[i]);
    return p;
}
} // namespace

int bandWidth (int band) noexcept
{
    return band < 210 ? 1 : (band < 240 ? 2 : 4);
}

void computeBandValues (const float* magnitudes, float* bandValues) noexcept
{
    int bin = 0;
    for (int k = 0; k < numBands; ++k)
    {
        const int width = bandWidth (k);
        float sum = 0.0f;
        for (int j = 0; j < width; ++j)
            sum += magnitudes[bin + j];
        bin += width;
        float v = std::log (sum / (float)width);
        if (!(v >= -14.0f) || !std::isfinite (v))
            v = -14.0f;
        bandValues[k] = (v + 14.0f) / 14.0f;
    }
}

float erfInv (float x) noexcept
{
    const float w = std::log (std::fma (x, -x, 1.0f));
    const float p = std::fabs (w) > 6.125f ? horner (tailCoefficients, w) : horner (centralCoefficients, w);
    return x * p;
}

float ratioDb (float p, int /*band*/) noexcept
{
    const float s = snrStdDb * 1.4142135f;
    const float x = (p + p) - 1.0f;
    return s * erfInv (x) + snrMeanDb;
}

void gainsFromOutputs (float* outputs, float* gains)
{
    const auto& table = gainTable();
    for (int k = 0; k < numBands; ++k)
    {
        const float p = 1.0f / (1.0f + std::exp (-outputs[k]));
        const float d = ratioDb (p, k);
        outputs[k] = d <= -60.0f ? 0.0f : lookUpGain (table, d);
    }

    int bin = 0;
    for (int k = 0; k < numBands; ++k)
    {
        const int width = bandWidth (k);
        for (int j = 0; j < width; ++j)
            gains[bin + j] = outputs[k];
        bin += width;
    }
    gains[0] = 0.0f;
}

void unityGains (float* gains) noexcept
{
    for (int b = 0; b < numGainBins; ++b)
        gains[b] = 1.0f;
    gains[0] = 0.0f;
}

void estimate (FrameNetwork& network, const float* magnitudes, float* bandValues, float* gains)
{
    computeBandValues (magnitudes, bandValues);
    network.run (bandValues);
    gainsFromOutputs (network.output.data(), gains);
}
} // namespace GainEstimation
