#pragma once

#include "model_engine/activations/Activation.h"

#include <Eigen/Dense>

#include <memory>

namespace neural::wavenet
{
/** What the gated and blended activations share: a 2B-row signal z whose top half goes through the
    primary activation and whose bottom half goes through the secondary one, each in a contiguous
    B-row copy so that per-channel parameters see one row per channel. */
class SplitActivation
{
public:
    SplitActivation(std::shared_ptr<activations::Activation> primary,
                    std::shared_ptr<activations::Activation> secondary,
                    int channels);

    /** Sizes the work matrices. Allocates. [message thread] */
    void SetMaxBufferSize(int max_buffer_size);

protected:
    /** Leaves primary(top) and secondary(bottom) of the first num_frames columns of z in the
        work matrices. Allocates nothing. [audio thread] */
    void ActivateHalves(const Eigen::MatrixXf& z, int num_frames);

    int channels;
    Eigen::MatrixXf primary;
    Eigen::MatrixXf secondary;

private:
    std::shared_ptr<activations::Activation> primary_activation;
    std::shared_ptr<activations::Activation> secondary_activation;
};
} // namespace neural::wavenet
