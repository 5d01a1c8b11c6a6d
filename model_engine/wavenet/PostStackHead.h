#pragma once

#include "model_engine/activations/Activation.h"
#include "model_engine/layers/Conv1D.h"
#include "model_engine/layers/WeightCursor.h"
#include "model_engine/wavenet/WaveNetConfig.h"

#include <Eigen/Dense>

#include <memory>
#include <vector>

namespace neural::wavenet
{
/** The chain after the last layer array: for each k, activation k then convolution k (dilation 1).
    Convolution k maps n_k -> out_k channels with n_0 = in_channels, out_k = channels except the
    last, which gives out_channels. */
class PostStackHead
{
public:
    /** Throws std::runtime_error for an empty kernel list, an entry below 1, or an activation the
        engine cannot make. Allocates. [message thread] */
    explicit PostStackHead(const PostStackHeadConfig& config);

    /** Each convolution's weights, then its biases. [message thread] */
    void SetWeights(WeightCursor& weights);
    /** Sizes the convolutions and the work matrix. Allocates. [message thread] */
    void SetMaxBufferSize(int max_buffer_size);

    /** Runs the first num_frames columns of input (in_channels rows; activated in place) and
        returns the last convolution's output (out_channels rows). Allocates nothing.
        [audio thread] */
    const Eigen::MatrixXf& Process(Eigen::MatrixXf& input, int num_frames);

    int InChannels() const noexcept { return in_channels; }
    int OutChannels() const noexcept { return out_channels; }
    std::vector<Conv1D>& Convs() noexcept { return convs; }

private:
    std::vector<Conv1D> convs;
    std::vector<std::shared_ptr<activations::Activation>> activations;
    int in_channels;
    int out_channels;
};
} // namespace neural::wavenet
