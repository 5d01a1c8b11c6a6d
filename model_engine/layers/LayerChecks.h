#pragma once

#include "model_engine/layers/WeightCursor.h"

#include <Eigen/Dense>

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

/** Fills the block-diagonal taps of a grouped layer from the document's order: per group, output
    row and input column, the taps innermost. Tap k's matrix is columns k x in .. k x in + in - 1 of
    target (out rows); entries outside the groups' blocks are left as they are. [message thread] */
inline void readGroupedTaps(
    WeightCursor& cursor, Eigen::MatrixXf& target, int in, int out, int groups, int taps)
{
    const int outPerGroup = out / groups;
    const int inPerGroup = in / groups;
    for (int group = 0; group < groups; ++group)
        for (int row = 0; row < outPerGroup; ++row)
            for (int column = 0; column < inPerGroup; ++column)
                for (int tap = 0; tap < taps; ++tap)
                    target(group * outPerGroup + row, tap * in + group * inPerGroup + column) =
                        cursor.Next();
}
} // namespace neural::detail
