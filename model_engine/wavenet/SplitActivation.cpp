/*
 * Splits a stacked signal of channels x 2 rows into two work matrices and applies a separate
 * activation to each half in place; SetMaxBufferSize must size them before any activation.
 */
#include "model_engine/wavenet/SplitActivation.h"

#include <utility>

namespace neural::wavenet
{
SplitActivation::SplitActivation(std::shared_ptr<activations::Activation> primary_,
                                 std::shared_ptr<activations::Activation> secondary_,
                                 int channels_)
    : channels(channels_)
    , primary_activation(std::move(primary_))
    , secondary_activation(std::move(secondary_))
{}

void SplitActivation::SetMaxBufferSize(int max_buffer_size)
{
    primary.resize(channels, max_buffer_size);
    secondary.resize(channels, max_buffer_size);
}

void SplitActivation::ActivateHalves(const Eigen::MatrixXf& z, int num_frames)
{
    // z is taken to have channels x 2 rows: with channels 8, rows 0 to 7 go to primary and rows 8
    // to 15 to secondary; num_frames must fit the size given to SetMaxBufferSize.
    primary.leftCols(num_frames) = z.topRows(channels).leftCols(num_frames);
    secondary.leftCols(num_frames) = z.bottomRows(channels).leftCols(num_frames);
    primary_activation->Apply(primary.leftCols(num_frames));
    secondary_activation->Apply(secondary.leftCols(num_frames));
}
} // namespace neural::wavenet
