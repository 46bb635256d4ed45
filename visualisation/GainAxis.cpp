#include "visualisation/GainAxis.h"

#include <cmath>

namespace
{
// Limits t to 0..1; a t that is not a number stays so.
float limitUnit (float t) noexcept
{
    if (t < 0.0f)
        return 0.0f;
    return t > 1.0f ? 1.0f : t;
}
} // namespace

float GainAxis::frequencyPosition (float hz, int width) const noexcept
{
    const float t = hz == 0.0f ? 0.0f : limitUnit ((std::log (hz) - logMinFreq) / (logMaxFreq - logMinFreq));
    return t * static_cast<float> (width - 2 * marginX) + static_cast<float> (marginX);
}

float GainAxis::binPosition (int k, int width) const noexcept
{
    float t = 0.0f;
    if (k != 0)
    {
        const double quotient = (std::log (static_cast<double> (k)) - static_cast<double> (logFirstBin)) /
                                (static_cast<double> (logLastBin) - static_cast<double> (logFirstBin));
        t = limitUnit (static_cast<float> (quotient));
    }
    return t * static_cast<float> (width - 2 * marginX) + static_cast<float> (marginX);
}

float GainAxis::levelPosition (float db, int height, bool endPoint) const noexcept
{
    float s = 0.0f;
    if (!endPoint)
    {
        // A level that is not a number is put on the bottom of the axis rather than carried into pixels.
        const float c = !(db >= minDb) ? minDb : std::fmin (maxDb, db);
        const float u = (c - minDb) / (maxDb - minDb);
        s = u < 0.001f ? 0.999f : 1.0f - std::fmin (0.999f, u);
    }
    return s * static_cast<float> (height - marginTop - marginBottom) + static_cast<float> (marginTop);
}
