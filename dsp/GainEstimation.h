#pragma once

class FrameNetwork;

// Per-frame gain estimation from the magnitude spectrum of one channel: 256 bands over bins 0 to 333,
// their normalised logarithms through the channel's network, a sigmoid, the normal quantile (mean 5 dB,
// deviation 22 dB) and the gain table, spread back over the bins. The plug-in's frame filter and the
// parity probe both go through these functions.
namespace GainEstimation
{
constexpr int numGainBins = 334;
constexpr int numBands = 256;

// Bands 0-209 are one bin wide, 210-239 two, 240-255 four.
int bandWidth (int band) noexcept;

// Band means of magnitudes 0 to 333, then v = ln(mean) floored at -14 (also for non-finite
// logarithms) and normalised as (v + 14) / 14.
void computeBandValues (const float* magnitudes, float* bandValues) noexcept;

// Single-precision inverse error function (two polynomials in ln(1 - x^2)).
float erfInv (float x) noexcept;

// Ratio in dB of band `band` for a network probability p: 5 + 22 * sqrt(2) * erfInv(2p - 1).
float ratioDb (float p, int band) noexcept;

// Turns the network's 256 raw outputs, in place, into sigmoid values, ratios in dB and band gains,
// and spreads them over the 334 gains (bin 0 at 0).
void gainsFromOutputs (float* outputs, float* gains);

// The gains of the silent path: 1 everywhere, bin 0 at 0.
void unityGains (float* gains) noexcept;

// Steps of one frame after the silent-path test: bands, the network pass, outputs to gains.
void estimate (FrameNetwork& network, const float* magnitudes, float* bandValues, float* gains);
} // namespace GainEstimation
