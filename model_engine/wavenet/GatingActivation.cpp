#include "wavenet/GatingActivation.h"

#include "activations/Activations.h"
#include "activations/VectorActivations.h"

#include <stdexcept>

namespace neural::wavenet
{
GatingActivation::GatingActivation(std::shared_ptr<activations::Activation> primary_,
                                   std::shared_ptr<activations::Activation> secondary_,
                                   int channels_)
    : SplitActivation(primary_, secondary_, channels_)
    , tanh_by_sigmoid(dynamic_cast<const activations::ActivationTanh*>(primary_.get()) != nullptr
                      && dynamic_cast<const activations::ActivationSigmoid*>(secondary_.get())
                             != nullptr)
{
    if (channels < 1)
        throw std::invalid_argument("GatingActivation: number of input channels must be positive");
}

void GatingActivation::Apply(Eigen::MatrixXf& z, int num_frames)
{
    if (tanh_by_sigmoid)
    {
        for (int j = 0; j < num_frames; ++j)
        {
            float* top = z.col(j).data();
            activations::apply_tanh_times_sigmoid(top, top + channels, channels);
        }
        return;
    }
    ActivateHalves(z, num_frames);
    z.topRows(channels).leftCols(num_frames) =
        primary.leftCols(num_frames).cwiseProduct(secondary.leftCols(num_frames));
}
} // namespace neural::wavenet
