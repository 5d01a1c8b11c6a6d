#pragma once

#include "model_engine/layers/ChannelProduct.h"
#include "model_engine/layers/WeightCursor.h"

#include <Eigen/Dense>

#include <vector>

namespace neural
{
/** Causal dilated 1-D convolution over column-major frames (rows = channels, one column per frame),
    grouped (block-diagonal taps) or depthwise (in == out == groups), with an input history ring.

    Tap k of K reads the input delayed by (K - 1 - k) x dilation frames. The ring holds
    in_channels x (max_buffer_size + 2 x history_length) columns:

        | history_length old frames | new block ... | spare | <- rewinds to the front when full

    Life cycle: Configure (or the sizing constructor), SetWeights, SetMaxBufferSize, Process. */
class Conv1D
{
public:
    /** An empty layer with no taps; Configure follows. */
    Conv1D() = default;
    /** Configure with the same arguments. */
    Conv1D(int in_channels, int out_channels, int kernel_size, bool bias, int dilation, int groups);

    /** Sets up zeroed weights and bias. Throws std::runtime_error for groups below 1, a negative
        dilation or channel count, a kernel size below 1, and "in_channels (" + in + ") must be
        divisible by numGroups (" + groups + ")" (then the same for out_channels). Allocates; sizes
        no buffers. [message thread] */
    void Configure(
        int in_channels, int out_channels, int kernel_size, bool bias, int dilation, int groups);
    /** Reads GetNumWeights() weights (per group, output row, input column, tap innermost; then the
        biases) and clears the snapshot flag. Throws WeightUnderrun, reading nothing past the end.
        [message thread] */
    void SetWeights(WeightCursor& weights);
    /** Sizes and clears the history ring and the output for blocks up to max_buffer_size frames.
        Allocates. [message thread] */
    void SetMaxBufferSize(int max_buffer_size);

    /** Appends the first num_frames columns of input (in_channels rows) to the history and writes
        the first num_frames columns of GetOutput(), with the extra product (out_channels rows)
        added in when it has columns. num_frames <= max_buffer_size. Allocates nothing.
        [audio thread] */
    void Process(const Eigen::Ref<const Eigen::MatrixXf, 0, Eigen::OuterStride<>>& input,
                 int num_frames,
                 const ChannelProductExtra& extra = {});
    /** Output of the last Process: out_channels x max_buffer_size, first num_frames columns valid.
     */
    const Eigen::MatrixXf& GetOutput() const noexcept { return output; }
    Eigen::MatrixXf& GetOutput() noexcept { return output; }

    /** Saves the newest input frame. [audio or message thread; allocates only on a channel change]
     */
    void TakeHistorySnapshot();
    /** Fills the whole history with the saved frame, as if it had been the input for ever. */
    void RestoreHistorySnapshot();
    /** A snapshot was taken since the last Configure or SetWeights. */
    bool HasHistorySnapshot() const noexcept { return has_history_snapshot; }

    int GetInChannels() const noexcept { return in_channels; }
    int GetOutChannels() const noexcept { return out_channels; }
    int GetKernelSize() const noexcept { return kernel_size; }
    int GetDilation() const noexcept { return dilation; }
    int GetNumGroups() const noexcept { return num_groups; }
    bool IsDepthwise() const noexcept { return is_depthwise; }
    bool HasBias() const noexcept { return bias.size() > 0; }
    /** Frames of look-back: (kernel_size - 1) x dilation. */
    int GetHistoryLength() const noexcept { return history_length; }
    int GetMaxBufferSize() const noexcept { return max_buffer_size; }
    /** Number of weights SetWeights reads, biases included. */
    long GetNumWeights() const noexcept;

private:
    /** out_channels x (kernel_size x in_channels): tap k's matrix from column k x in_channels. */
    Eigen::MatrixXf tap_weights;
    ChannelProductKernel product = nullptr;
    std::vector<Eigen::VectorXf> depthwise_weights;
    bool is_depthwise = false;
    int depthwise_channels = 0;
    Eigen::VectorXf bias;
    int dilation = 1;
    int num_groups = 1;
    Eigen::MatrixXf input_history;
    int history_write_pos = 0;
    int history_length = 0;
    int max_buffer_size = 0;
    Eigen::VectorXf history_snapshot;
    bool has_history_snapshot = false;
    Eigen::MatrixXf output;

    int in_channels = 0;
    int out_channels = 0;
    int kernel_size = 0;
};
} // namespace neural
