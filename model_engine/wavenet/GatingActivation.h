#pragma once

#include "activations/Activation.h"

#include <Eigen/Dense>

#include <memory>

namespace neural::wavenet
{
/** Gated activation of a 2B-row signal z: the top half becomes
        primary(top) x secondary(bottom)
    element by element; the bottom half is left as it was. */
class GatingActivation
{
public:
    /** Throws std::invalid_argument "GatingActivation: number of input channels must be positive"
        when channels (B) is below 1. */
    GatingActivation(std::shared_ptr<activations::Activation> primary,
                     std::shared_ptr<activations::Activation> secondary,
                     int channels);

    /** Sizes the work matrices. Allocates. [message thread] */
    void SetMaxBufferSize(int max_buffer_size);
    /** Gates the first num_frames columns of z (2B rows) in place. Allocates nothing.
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
