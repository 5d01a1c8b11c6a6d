#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

namespace zorvek
{
/** True when two floats are equal within a relative tolerance of one float epsilon of the larger
    magnitude, or an absolute one of the smallest normal float. Non-finite values only compare
    equal exactly. [any thread] */
inline bool approximatelyEqual(float a, float b) noexcept
{
    if (!(std::isfinite(a) && std::isfinite(b)))
        return a == b;

    const auto difference = std::abs(a - b);
    return difference <= std::numeric_limits<float>::min()
           || difference
                  <= std::numeric_limits<float>::epsilon() * std::max(std::abs(a), std::abs(b));
}
} // namespace zorvek
