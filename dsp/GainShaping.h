#pragma once

// The user's shaping of the estimated gains: a sensitivity exponent and a reduction floor, then
// attack/release smoothing in the log domain, either over all gain bins with the global values
// (broadband) or over three frequency bands with the global value plus each band's offset (spectral
// focus). The values are read from the parameters once per call and handed over in these records.
namespace GainShaping
{
constexpr int numGainBins = 334;

struct ShapingValues
{
    float spectralFocus = 0.0f;
    float sensitivity = 50.0f;
    float maxReduction = 40.0f;
    int split12 = 13; // band-split bins of the current FFT size
    int split23 = 85;
    float sensitivityBand[3]{};
    float maxReductionBand[3]{};
};

struct SmoothingValues
{
    float spectralFocus = 0.0f;
    float attack = 0.0f;
    float release = 0.0f;
    int split12 = 13;
    int split23 = 85;
    float attackBand[3]{};
    float releaseBand[3]{};
};

// e(s) = ((s + 50) / 150)^(1 / 0.26) * 3.8 + 0.2, in single precision.
float sensitivityExponent (float sensitivity);
// 10^(-r / 20).
float reductionFloor (float maxReductionDb);
// exp(-1 / T) with T = t * sampleRate / 1024 / 1000 (blocks of 1024 samples), limited to 1.
float timeCoefficient (float milliseconds, double sampleRate);

// Gains raised to the exponent of `sensitivity`, then floored when `maxReductionDb` is below 40, over
// bins lo to hi - 1.
void shapeRange (float* gains, int lo, int hi, float sensitivity, float maxReductionDb);
// Log-domain smoothing of bins lo to hi - 1 against `previous` (attack coefficient when the gain falls,
// release when it rises or stays); both logarithms are floored at -6; previous takes the result.
void smoothRange (float* gains, float* previous, int lo, int hi, float attackCoeff, float releaseCoeff);

// The whole shaping of one frame's 334 gains, in place.
void shapeGains (const ShapingValues& values, float* gains);
// The whole smoothing of one frame's 334 gains against the channel's previous gains, in place.
void smoothGains (const SmoothingValues& values, double sampleRate, float* gains, float* previous);
} // namespace GainShaping
