#include "wavenet/BlendingActivation.h"

#include <utility>

namespace neural::wavenet
{
BlendingActivation::BlendingActivation(std::shared_ptr<activations::Activation> primary_,
                                       std::shared_ptr<activations::Activation> secondary_,
                                       int channels_)
    : primary_activation(std::move(primary_))
    , secondary_activation(std::move(secondary_))
    , channels(channels_)
{}

void BlendingActivation::SetMaxBufferSize(int max_buffer_size)
{
    primary.resize(channels, max_buffer_size);
    secondary.resize(channels, max_buffer_size);
}

void BlendingActivation::Apply(Eigen::MatrixXf& z, int num_frames)
{
    primary.leftCols(num_frames) = z.topRows(channels).leftCols(num_frames);
    secondary.leftCols(num_frames) = z.bottomRows(channels).leftCols(num_frames);
    primary_activation->Apply(primary.leftCols(num_frames));
    secondary_activation->Apply(secondary.leftCols(num_frames));
    auto raw = z.topRows(channels).leftCols(num_frames);
    const auto p = primary.leftCols(num_frames).array();
    const auto a = secondary.leftCols(num_frames).array();
    raw.array() = a * p + (1.0f - a) * raw.array();
}
} // namespace neural::wavenet
