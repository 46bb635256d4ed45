/*
 * Shapes and smooths one frame's 334 gains in place; shapeGains runs before smoothGains. In
 * broadband mode, one sensitivity, floor and pair of time coefficients cover all bins. In spectral
 * focus mode, the two split bins divide the gain bins into ranges [0, split12), [split12, split23)
 * and [split23, 334). Each range takes the global value plus its band offset, limited to the
 * parameter's range. The per-channel previous array carries the smoothing state from frame to
 * frame.
 */
#include "dsp/GainShaping.h"

#include "dsp/VectorMath.h"

#include <algorithm>
#include <cmath>

namespace GainShaping
{
namespace
{
struct BandRange
{
    int lo, hi;
    // With splits 13 and 85 the ranges are bins 0-12, 13-84 and 85-333. A split23 at or below
    // split12 empties the middle band, which is then skipped.
    bool skipped() const noexcept { return lo > numGainBins - 1 || lo >= hi; }
    int begin() const noexcept { return std::max (lo, 0); } // a split below bin 0 never indexes before it
    int end() const noexcept { return std::min (hi, numGainBins); }
};

void bandRanges (int b12, int b23, BandRange (&bands)[3])
{
    bands[0] = {0, b12};
    bands[1] = {b12, b23};
    bands[2] = {b23, numGainBins};
}

float limited (float value, float lo, float hi) noexcept
{
    return value < lo ? lo : std::min (value, hi);
}
} // namespace

float sensitivityExponent (float sensitivity)
{
    const float base = (sensitivity + 50.0f) / 150.0f;
    // Sensitivity 50 gives base 2/3 and an exponent of about 1, leaving gains nearly as they are;
    // 100 gives 4, pushing gains below 1 further down.
    return std::exp (std::log (base) / 0.26f) * 3.8f + 0.2f;
}

float reductionFloor (float maxReductionDb)
{
    // A 20 dB reduction gives a floor of 0.1.
    return std::pow (10.0f, maxReductionDb / -20.0f);
}

float timeCoefficient (float milliseconds, double sampleRate)
{
    // 0.0009765625 is 1/1024. For example, 100 ms at 48 kHz gives 4.6875 blocks and a coefficient
    // of about 0.81. 0 ms gives -1/0 and a coefficient of 0, meaning no smoothing. A negative time
    // would exceed 1 and is capped.
    const double blocks = ((double)milliseconds * (sampleRate * 0.0009765625)) / 1000.0;
    const auto c = (float)std::exp (-1.0 / blocks);
    return std::min (c, 1.0f);
}

void shapeRange (float* gains, int lo, int hi, float sensitivity, float maxReductionDb)
{
    const float e = sensitivityExponent (sensitivity);
    if (hi > lo)
        VectorMath::powers (gains + lo, e, gains + lo, hi - lo);

    // A reduction of 40 dB or more sets no floor at all.
    if (maxReductionDb < 40.0f)
    {
        const float floorValue = reductionFloor (maxReductionDb);
        for (int k = lo; k < hi; ++k)
            gains[k] = gains[k] >= floorValue ? gains[k] : floorValue; // a NaN becomes the floor
    }
}

void smoothRange (float* gains, float* previous, int lo, int hi, float attackCoeff, float releaseCoeff)
{
    // The logarithms and exponentials of up to a frame's gain bins at a time, in stack arrays.
    float logPrevious[numGainBins], logGains[numGainBins], exponents[numGainBins];
    // The stack arrays hold 334 values, so longer ranges go in chunks; a range from within the
    // gain bins takes one pass.
    for (int start = lo; start < hi; start += numGainBins)
    {
        const int count = std::min (hi - start, numGainBins);
        VectorMath::logs (previous + start, logPrevious, count);
        VectorMath::logs (gains + start, logGains, count);
        for (int j = 0; j < count; ++j)
        {
            float lp = logPrevious[j];
            float lg = logGains[j];
            // The -6 floor bounds the logarithms, so a gain of 0 or below about 0.0025 is smoothed
            // as if it were e^-6.
            if (!(lp >= -6.0f) || !std::isfinite (lp))
                lp = -6.0f;
            if (!(lg >= -6.0f) || !std::isfinite (lg))
                lg = -6.0f;
            // kappa weights the previous value: at 0 the new gain passes through unchanged, and
            // near 1 it barely moves.
            const float kappa = lg < lp ? attackCoeff : releaseCoeff;
            exponents[j] = kappa * lp + (1.0f - kappa) * lg;
        }
        VectorMath::exps (exponents, gains + start, count);
        // The smoothed result, not the raw gain, becomes the next frame's state.
        std::copy (gains + start, gains + start + count, previous + start);
    }
}

void shapeGains (const ShapingValues& values, float* gains)
{
    if (values.spectralFocus == 0.0f)
    {
        shapeRange (gains, 0, numGainBins, values.sensitivity, values.maxReduction);
        return;
    }

    BandRange bands[3];
    bandRanges (values.split12, values.split23, bands);
    for (int b = 0; b < 3; ++b)
    {
        const float sensitivity = limited (values.sensitivity + values.sensitivityBand[b], 1.0f, 100.0f);
        const float reduction = limited (values.maxReduction + values.maxReductionBand[b], 0.0f, 40.0f);
        if (bands[b].skipped())
            continue;
        shapeRange (gains, bands[b].begin(), bands[b].end(), sensitivity, reduction);
    }
}

void smoothGains (const SmoothingValues& values, double sampleRate, float* gains, float* previous)
{
    const float attack = timeCoefficient (values.attack, sampleRate);
    const float release = timeCoefficient (values.release, sampleRate);
    float attackBand[3], releaseBand[3];
    for (int b = 0; b < 3; ++b)
    {
        attackBand[b] =
            timeCoefficient (limited (values.attack + values.attackBand[b], 0.0f, 99.0f), sampleRate);
        releaseBand[b] =
            timeCoefficient (limited (values.release + values.releaseBand[b], 0.0f, 99.0f), sampleRate);
    }

    if (values.spectralFocus == 0.0f)
    {
        // With both coefficients at 0, smoothRange would still raise zero gains, such as bin 0's,
        // to about e^-6. Copying instead keeps the gains exact and still updates the state.
        if (attack == 0.0f && release == 0.0f)
            std::copy (gains, gains + numGainBins, previous);
        else
            smoothRange (gains, previous, 0, numGainBins, attack, release);
        return;
    }

    BandRange bands[3];
    bandRanges (values.split12, values.split23, bands);
    for (int b = 0; b < 3; ++b)
    {
        if (bands[b].skipped())
            continue;
        const int lo = bands[b].begin(), hi = bands[b].end();
        // The same exact pass-through, band by band.
        if (attackBand[b] == 0.0f && releaseBand[b] == 0.0f)
            std::copy (gains + lo, gains + hi, previous + lo);
        else
            smoothRange (gains, previous, lo, hi, attackBand[b], releaseBand[b]);
    }
}
} // namespace GainShaping
