#include "wavenet/GatingActivation.h"

#include <stdexcept>
#include <utility>

namespace neural::wavenet
{
GatingActivation::GatingActivation(std::shared_ptr<activations::Activation> primary_,
                                   std::shared_ptr<activations::Activation> secondary_,
                                   int channels_)
    : primary_activation(std::move(primary_))
    , secondary_activation(std::move(secondary_))
    , channels(channels_)
{
    if (channels < 1)
        throw std::invalid_argument("GatingActivation: number of input channels must be positive");
}

void GatingActivation::SetMaxBufferSize(int max_buffer_size)
{
    primary.resize(channels, max_buffer_size);
    secondary.resize(channels, max_buffer_size);
}

void GatingActivation::Apply(Eigen::MatrixXf& z, int num_frames)
{
    // Both halves are copied into contiguous B-row blocks so that each activation runs once over
    // the whole block; per-channel parameters still see one row per channel.
    primary.leftCols(num_frames) = z.topRows(channels).leftCols(num_frames);
    secondary.leftCols(num_frames) = z.bottomRows(channels).leftCols(num_frames);
    primary_activation->Apply(primary.leftCols(num_frames));
    secondary_activation->Apply(secondary.leftCols(num_frames));
    z.topRows(channels).leftCols(num_frames) =
        primary.leftCols(num_frames).cwiseProduct(secondary.leftCols(num_frames));
}
} // namespace neural::wavenet
