/*
 * Gates the top half of z by its primary and secondary activations. When the pair is Tanh and
 * Sigmoid it takes a fused single pass over z. Any other pair goes through ActivateHalves and the
 * work matrices. Either path can also add the gated rows into a head sum.
 */
#include "model_engine/wavenet/GatingActivation.h"

#include "model_engine/activations/Activations.h"
#include "model_engine/activations/VectorActivations.h"

#include <stdexcept>

namespace neural::wavenet
{
// The fused path is chosen once, here, by the dynamic types of the two activations; any other
// pair, or a null pointer, leaves it false.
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

void GatingActivation::Apply(Eigen::MatrixXf& z, int num_frames, Eigen::MatrixXf* head_sum)
{
    if (tanh_by_sigmoid)
    {
        // Passes raw pointers with outer strides so the kernel can walk column by column; a null
        // head_sum becomes a null pointer with stride 0.
        activations::apply_tanh_times_sigmoid_columns(
            z.data(),
            static_cast<long>(z.outerStride()),
            channels,
            num_frames,
            head_sum != nullptr ? head_sum->data() : nullptr,
            head_sum != nullptr ? static_cast<long>(head_sum->outerStride()) : 0);
        // Returns here so the general path does not gate the values a second time.
        return;
    }
    ActivateHalves(z, num_frames);
    auto gated = z.topRows(channels).leftCols(num_frames);
    // Overwrites the top rows only after both halves have been activated into the work matrices,
    // so the bottom half is still unchanged when it is read.
    gated = primary.leftCols(num_frames).cwiseProduct(secondary.leftCols(num_frames));
    if (head_sum != nullptr)
        head_sum->leftCols(num_frames) += gated;
}
} // namespace neural::wavenet
