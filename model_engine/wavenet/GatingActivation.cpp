#include "wavenet/GatingActivation.h"

#include <stdexcept>
#include <utility>

namespace neural::wavenet
{
GatingActivation::GatingActivation(std::shared_ptr<activations::Activation> primary_,
                                   std::shared_ptr<activations::Activation> secondary_,
                                   int channels_)
    : SplitActivation(std::move(primary_), std::move(secondary_), channels_)
{
    if (channels < 1)
        throw std::invalid_argument("GatingActivation: number of input channels must be positive");
}

void GatingActivation::Apply(Eigen::MatrixXf& z, int num_frames)
{
    ActivateHalves(z, num_frames);
    z.topRows(channels).leftCols(num_frames) =
        primary.leftCols(num_frames).cwiseProduct(secondary.leftCols(num_frames));
}
} // namespace neural::wavenet
