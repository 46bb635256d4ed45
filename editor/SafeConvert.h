#pragma once
#include <cmath>
#include <limits>

// Float to int, truncated toward zero, as a C cast would do it, but defined for every input: a value
// that is not a number gives `fallback`, and values beyond int's range are held at its ends.
inline int truncateToInt (double value, int fallback = 0) noexcept
{
    if (std::isnan (value))
        return fallback;
    if (value >= (double)std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (value <= (double)std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return (int)value;
}
