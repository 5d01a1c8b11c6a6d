#pragma once

#include <Eigen/Dense>

namespace neural
{
/** Copies and sums over blocks of frames (channels x frames, column-major). Where both sides'
   columns follow each other with no gap, the block is one run of floats and goes through one flat
   loop; Eigen's column-by-column loop over a strided view pays its set-up for every few-channel
   column. [any thread] */
template <typename Destination, typename Source>
inline void copy_frames(Destination&& destination, const Source& source) noexcept
{
    if (destination.outerStride() == destination.rows() && source.outerStride() == source.rows())
    {
        const Eigen::Index count = destination.rows() * destination.cols();
        Eigen::Map<Eigen::VectorXf>(destination.data(), count) =
            Eigen::Map<const Eigen::VectorXf>(source.data(), count);
    }
    else
        destination = source;
}

/** destination += source, flat where both are contiguous. [any thread] */
template <typename Destination, typename Source>
inline void add_frames(Destination&& destination, const Source& source) noexcept
{
    if (destination.outerStride() == destination.rows() && source.outerStride() == source.rows())
    {
        const Eigen::Index count = destination.rows() * destination.cols();
        Eigen::Map<Eigen::VectorXf>(destination.data(), count) +=
            Eigen::Map<const Eigen::VectorXf>(source.data(), count);
    }
    else
        destination += source;
}
} // namespace neural
