#pragma once

#include <stdexcept>
#include <string>

namespace neural::detail
{
/** Refuses shapes that would reach a division or an Eigen size unchecked. [message thread] */
inline void checkLayerShape(int in_channels, int out_channels, int groups)
{
    if (groups < 1)
        throw std::runtime_error("groups (" + std::to_string(groups) + ") must be at least 1");
    if (in_channels < 0)
        throw std::runtime_error("in_channels (" + std::to_string(in_channels)
                                 + ") must not be negative");
    if (out_channels < 0)
        throw std::runtime_error("out_channels (" + std::to_string(out_channels)
                                 + ") must not be negative");
    if (in_channels % groups != 0)
        throw std::runtime_error("in_channels (" + std::to_string(in_channels)
                                 + ") must be divisible by numGroups (" + std::to_string(groups)
                                 + ")");
    if (out_channels % groups != 0)
        throw std::runtime_error("out_channels (" + std::to_string(out_channels)
                                 + ") must be divisible by numGroups (" + std::to_string(groups)
                                 + ")");
}
} // namespace neural::detail
