#pragma once

#include "model_engine/layers/WeightCursor.h"

#include <Eigen/Dense>

#include <stdexcept>
#include <string>

namespace neural::detail
{
/** Throws std::runtime_error "<name> (<value>) must not be negative" for a minimum of 0, else
    "... must be at least <minimum>", when value is below minimum. [message thread] */
inline void requireAtLeast(const char* name, int value, int minimum)
{
    if (value >= minimum)
        return;
    const std::string rule =
        minimum == 0 ? "must not be negative" : "must be at least " + std::to_string(minimum);
    throw std::runtime_error(std::string(name) + " (" + std::to_string(value) + ") " + rule);
}

/** Refuses shapes that would reach a division or an Eigen size unchecked. [message thread] */
inline void checkLayerShape(int in_channels, int out_channels, int groups)
{
    requireAtLeast("groups", groups, 1);
    requireAtLeast("in_channels", in_channels, 0);
    requireAtLeast("out_channels", out_channels, 0);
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
