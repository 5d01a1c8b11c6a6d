#pragma once

#include "model_engine/layers/ChannelProduct.h"
#include "model_engine/layers/WeightCursor.h"

#include <Eigen/Dense>

namespace neural
{
/** Pointwise (per-frame) linear map between channel vectors: output = W x input (+ bias), W
    block-diagonal with groups, a per-channel scale when in == out == groups (depthwise). */
class Conv1x1
{
public:
    /** Read-only view of a signal: channels x frames, possibly a row range of a larger matrix. */
    using InputView = Eigen::Ref<const Eigen::MatrixXf, 0, Eigen::OuterStride<>>;
    /** The first num_frames columns of the output. */
    using OutputBlock = Eigen::Block<Eigen::MatrixXf, Eigen::Dynamic, Eigen::Dynamic, true>;

    /** Zeroed weights (and bias when bias is set). Throws std::runtime_error for groups below 1 or
       a negative channel count, and "in_channels (" + in + ") must be divisible by numGroups (" +
        groups + ")" (then the same for out_channels). Allocates. [message thread] */
    Conv1x1(int in_channels, int out_channels, bool bias, int groups);

    /** Reads GetNumWeights() weights: row-major within each diagonal block (per group, output row,
        input column), then the biases. Throws WeightUnderrun, reading nothing past the end.
        [message thread] */
    void SetWeights(WeightCursor& weights);
    /** Sizes the output for blocks up to max_buffer_size frames; reallocates only when the element
        count changes. [message thread] */
    void SetMaxBufferSize(int max_buffer_size);

    /** Maps the first num_frames columns of input (in_channels rows) and returns the first
        num_frames columns of the output, with addend's columns (out_channels rows, addend_stride
        floats apart) added when addend is given. Allocates nothing. [audio thread] */
    OutputBlock Process(const InputView& input,
                        int num_frames,
                        const float* addend = nullptr,
                        long addend_stride = 0);
    const Eigen::MatrixXf& GetOutput() const noexcept { return output; }
    Eigen::MatrixXf& GetOutput() noexcept { return output; }

    int GetInChannels() const noexcept { return in_channels; }
    int GetOutChannels() const noexcept { return out_channels; }
    int GetNumGroups() const noexcept { return num_groups; }
    bool IsDepthwise() const noexcept { return is_depthwise; }
    bool HasBias() const noexcept { return do_bias; }
    /** The out_channels x in_channels matrix, column-major (block-diagonal when grouped); nullptr
        when depthwise. */
    const float* DenseWeights() const noexcept { return is_depthwise ? nullptr : weights.data(); }
    /** Number of weights SetWeights reads, biases included. */
    long GetNumWeights() const noexcept;

private:
    Eigen::MatrixXf weights;
    ChannelProductKernel product = nullptr;
    Eigen::VectorXf depthwise_weights;
    bool is_depthwise = false;
    int depthwise_channels = 0;
    Eigen::VectorXf bias;
    int num_groups = 1;
    Eigen::MatrixXf output;
    bool do_bias = false;

    int in_channels = 0;
    int out_channels = 0;
};
} // namespace neural
