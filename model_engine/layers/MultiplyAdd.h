#pragma once

#include <cmath>

namespace neural
{
/** a x b + c, fused (one rounding) where the instruction set has a fused multiply-add. The kernels'
    scalar paths use it so that they round like their vector paths. */
inline float multiply_add(float a, float b, float c) noexcept
{
#if defined(__FMA__)
    return std::fma(a, b, c);
#else
    return a * b + c;
#endif
}
} // namespace neural
