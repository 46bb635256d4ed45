#include "dsp/GainTable.h"

#include <cmath>

namespace
{
constexpr long double eulerGamma = 0.5772156649015328606L;
// Ten times the machine epsilon of the 64-bit-significand extended format.
constexpr long double tolerance = 1.0842022e-18L;

long double seriesNegE1 (long double xi)
{
    long double power = xi, factorial = 1.0L, harmonic = 1.0L, sum = xi;
    for (long double k = 2.0L;; k += 1.0L)
    {
        power *= xi;
        factorial *= k;
        harmonic += 1.0L / k;
        const long double next = sum + (power * harmonic) / factorial;
        const bool done = std::fabs (next - sum) <= tolerance * std::fabs (sum);
        sum = next;
        if (done || !std::isfinite (sum))
            break;
    }
    return (std::log (xi) + eulerGamma) - std::exp (-xi) * sum;
}

long double continuedFractionE1 (long double xi)
{
    long double aPrev = 0.0L, bPrev = 1.0L;        // A_0, B_0
    long double a = std::exp (-xi), b = xi + 1.0L; // A_1, B_1
    long double denominator = b;
    // Where e^-xi is subnormal (only without the extended format) the relative test may never be met;
    // the iteration cap ends the loop there, long after the value has settled.
    for (long n = 1; n < 100000; ++n)
    {
        if (std::fabs (bPrev * a - aPrev * b) <= tolerance * std::fabs (aPrev * b))
            break;
        if (std::fabs (b) > 1.0L)
        {
            aPrev /= b;
            a /= b;
            bPrev /= b;
            b = 1.0L;
        }
        denominator += 2.0L;
        const long double numerator = -(long double)n * (long double)n;
        const long double aNext = denominator * a + numerator * aPrev;
        const long double bNext = denominator * b + numerator * bPrev;
        aPrev = a;
        bPrev = b;
        a = aNext;
        b = bNext;
    }
    return a / b;
}
} // namespace

long double exponentialIntegral (long double xi)
{
    return xi <= 5.0L ? -seriesNegE1 (xi) : continuedFractionE1 (xi);
}

float gainFunction (float dB)
{
    const float v = std::pow (10.0f, dB / 10.0f);
    const float xi = std::max (v, 1e-12f);
    const long double r = -exponentialIntegral ((long double)xi);
    const float q = xi / std::max (1.0f + v, 1e-12f);
    return q * std::exp ((float)r * -0.5f);
}

const juce::dsp::LookupTableTransform<float>& gainTable()
{
    // A function-local static: built once under the language's initialisation guard; if building
    // throws, the guard stays unset and the next caller tries again.
    static const juce::dsp::LookupTableTransform<float> table (gainFunction, -60.0f, 40.0f, 4096);
    return table;
}

void initialiseGainTable()
{
    (void)gainTable();
}
