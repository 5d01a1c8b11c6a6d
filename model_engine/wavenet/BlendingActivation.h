#pragma once

#include "activations/Activation.h"

#include <Eigen/Dense>

#include <memory>

namespace neural::wavenet
{
/** Blended activation of a 2B-row signal z: with x the raw top half, p = primary(x) and
    a = secondary(bottom), the top half becomes a x p + (1 - a) x x element by element; a = 1 gives
    the activation, a = 0 passes x through. The bottom half is left as it was. */
class BlendingActivation
{
public:
    BlendingActivation(std::shared_ptr<activations::Activation> primary,
                       std::shared_ptr<activations::Activation> secondary,
                       int channels);

    /** Sizes the work matrices. Allocates. [message thread] */
    void SetMaxBufferSize(int max_buffer_size);
    /** Blends the first num_frames columns of z (2B rows) in place. Allocates nothing.
        [audio thread] */
    void Apply(Eigen::MatrixXf& z, int num_frames);

private:
    std::shared_ptr<activations::Activation> primary_activation;
    std::shared_ptr<activations::Activation> secondary_activation;
    int channels;
    Eigen::MatrixXf primary;
    Eigen::MatrixXf secondary;
};
} // namespace neural::wavenet
