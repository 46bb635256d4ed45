/*
 * Turns one channel's magnitude spectrum into 334 bin gains. Bins 0 to 333 are averaged into 256
 * bands, logged and normalised, and run through the channel's network. The raw outputs then pass
 * through a sigmoid, an inverse error function, a ratio in dB and the shared gain table, and are
 * spread back over the bins. gainsFromOutputs runs the exponentials and logarithms of all bands in
 * batches and shares erfInvGivenLog and ratioDbGivenErfInv with the scalar erfInv and ratioDb.
 */
#include "dsp/GainEstimation.h"

#include "dsp/GainTable.h"
#include "dsp/VectorMath.h"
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

// erfInv from x and w = ln(1 - x^2).
float erfInvGivenLog (float x, float w) noexcept
{
    // The polynomial is chosen by the size of w = ln(1 - x^2), which grows large only as x nears
    // ±1, where the tail set takes over.
    const float p = std::fabs (w) > 6.125f ? horner (tailCoefficients, w) : horner (centralCoefficients, w);
    return x * p;
}

float ratioDbGivenErfInv (float e) noexcept
{
    // p = 0.5 gives x = 0 and erfInv 0, so the ratio is the mean, 5 dB.
    return snrStdDb * 1.4142135f * e + snrMeanDb;
}
} // namespace

int bandWidth (int band) noexcept
{
    // The widths cover the gain bins exactly: 210 * 1 + 30 * 2 + 16 * 4 = 334.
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
        bandValues[k] = sum / (float)width;
    }
    VectorMath::logs (bandValues, bandValues, numBands);
    for (int k = 0; k < numBands; ++k)
    {
        float v = bandValues[k];
        // A NaN fails the comparison and a zero mean gives an infinite logarithm, so both land on
        // the floor. A mean of 1 normalises to 1, a mean of e^-14 or less to 0, and means above 1
        // go past 1.
        if (!(v >= -14.0f) || !std::isfinite (v))
            v = -14.0f;
        bandValues[k] = (v + 14.0f) / 14.0f;
    }
}

float erfInv (float x) noexcept
{
    return erfInvGivenLog (x, std::log (std::fma (x, -x, 1.0f)));
}

float ratioDb (float p, int /*band*/) noexcept
{
    return ratioDbGivenErfInv (erfInv ((p + p) - 1.0f));
}

void gainsFromOutputs (float* outputs, float* gains)
{
    // The same steps as ratioDb per band, with the exponentials and logarithms of all bands at once.
    float x[numBands], w[numBands];
    for (int k = 0; k < numBands; ++k)
        w[k] = -outputs[k];
    VectorMath::exps (w, w, numBands);
    for (int k = 0; k < numBands; ++k)
    {
        // This is the sigmoid of the raw output: an output of 0 gives w = 1, p = 0.5 and a ratio
        // of 5 dB.
        const float p = 1.0f / (1.0f + w[k]);
        x[k] = (p + p) - 1.0f;
        w[k] = std::fma (x[k], -x[k], 1.0f);
    }
    VectorMath::logs (w, w, numBands);

    const auto& table = gainTable();
    for (int k = 0; k < numBands; ++k)
    {
        const float d = ratioDbGivenErfInv (erfInvGivenLog (x[k], w[k]));
        // -60 dB is the table's lower end; ratios at or below it give a gain of exactly 0.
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
    // Bin 0 is zeroed after the spread, whatever band 0 gave.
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
