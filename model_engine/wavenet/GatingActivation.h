#pragma once

#include "model_engine/wavenet/SplitActivation.h"

namespace neural::wavenet
{
/** Gated activation of a 2B-row signal z: the top half becomes
        primary(top) x secondary(bottom)
    element by element; the bottom half is left as it was. */
class GatingActivation : public SplitActivation
{
public:
    /** Throws std::invalid_argument "GatingActivation: number of input channels must be positive"
        when channels (B) is below 1. */
    GatingActivation(std::shared_ptr<activations::Activation> primary,
                     std::shared_ptr<activations::Activation> secondary,
                     int channels);

    /** Gates the first num_frames columns of z (2B rows) in place; with head_sum (B rows), also
        adds the gated top half to its first num_frames columns. Allocates nothing.
        [audio thread] */
    void Apply(Eigen::MatrixXf& z, int num_frames, Eigen::MatrixXf* head_sum = nullptr);

private:
    /** Tanh gated by Sigmoid, the usual pair, goes in one pass over z with one division per value
        instead of through the work matrices. */
    bool tanh_by_sigmoid = false;
};
} // namespace neural::wavenet
