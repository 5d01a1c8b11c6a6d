/*
 * Runs a dilated one-dimensional convolution over blocks of frames and keeps the past input it
 * needs between blocks. Configure picks the layout: depthwise layers hold one weight vector per
 * tap, and others hold a dense out x (taps x in) matrix plus a compiled channel-product kernel
 * when one exists for the shape. SetWeights fills the weights. SetMaxBufferSize must run before
 * Process. Each Process call appends its frames to the history and writes its results into the
 * first columns of output.
 */
#include "model_engine/layers/Conv1D.h"

#include "model_engine/layers/FrameBlocks.h"
#include "model_engine/layers/LayerChecks.h"

#include <algorithm>

namespace neural
{
Conv1D::Conv1D(
    int in_channels_, int out_channels_, int kernel_size_, bool bias_, int dilation_, int groups)
{
    Configure(in_channels_, out_channels_, kernel_size_, bias_, dilation_, groups);
}

void Conv1D::Configure(
    int in_channels_, int out_channels_, int kernel_size_, bool bias_, int dilation_, int groups)
{
    detail::checkLayerShape(in_channels_, out_channels_, groups);
    detail::requireAtLeast("kernel_size", kernel_size_, 1);
    detail::requireAtLeast("dilation", dilation_, 0);

    in_channels = in_channels_;
    out_channels = out_channels_;
    kernel_size = kernel_size_;
    num_groups = groups;
    dilation = dilation_;
    // Only a layer with one channel per group and as many outputs as inputs counts as depthwise;
    // other grouped layers use the dense matrix.
    is_depthwise = in_channels_ == out_channels_ && in_channels_ == groups;

    const auto taps = static_cast<std::size_t>(kernel_size_);
    if (is_depthwise)
    {
        depthwise_channels = in_channels_;
        depthwise_weights.assign(taps, Eigen::VectorXf::Zero(in_channels_));
        tap_weights.resize(0, 0);
        // With no kernel, every depthwise layer takes the Eigen path in Process, as do dense
        // shapes for which find_channel_product returns nullptr.
        product = nullptr;
    }
    else
    {
        tap_weights = Eigen::MatrixXf::Zero(out_channels_, kernel_size_ * in_channels_);
        depthwise_weights.clear();
        depthwise_channels = 0;
        product = find_channel_product(out_channels_, in_channels_);
    }

    bias = bias_ ? Eigen::VectorXf::Zero(out_channels_) : Eigen::VectorXf();
    history_snapshot = Eigen::VectorXf::Zero(in_channels_);
    has_history_snapshot = false;
}

long Conv1D::GetNumWeights() const noexcept
{
    const long taps = kernel_size;
    // For 4 inputs, 8 outputs, 2 groups and 3 taps: 8 x 2 x 3 = 48 tap weights, plus 8 when there
    // is a bias.
    const long tapWeights =
        is_depthwise ? static_cast<long>(depthwise_channels) * taps
                     : static_cast<long>(out_channels) * (in_channels / num_groups) * taps;
    return tapWeights + static_cast<long>(bias.size());
}

void Conv1D::SetWeights(WeightCursor& cursor)
{
    // Checked up front so that a short list leaves the layer untouched and nothing past it is read.
    cursor.Require(static_cast<std::size_t>(GetNumWeights()));

    if (is_depthwise)
    {
        // Depthwise weights are read channel by channel, with each channel's taps in order from
        // the one applied to the oldest frame.
        for (int channel = 0; channel < depthwise_channels; ++channel)
            for (auto& tap : depthwise_weights)
                tap(channel) = cursor.Next();
    }
    else
        detail::readGroupedTaps(
            cursor, tap_weights, in_channels, out_channels, num_groups, kernel_size);

    for (Eigen::Index i = 0; i < bias.size(); ++i)
        bias(i) = cursor.Next();
    has_history_snapshot = false;
}

void Conv1D::SetMaxBufferSize(int max_buffer_size_)
{
    max_buffer_size = std::max(max_buffer_size_, 0);
    // Three taps with dilation 2 need 4 past frames; dilation 0 makes every tap read the current
    // frame and needs none.
    history_length = kernel_size > 0 ? (kernel_size - 1) * dilation : 0;

    const Eigen::Index historyRows = is_depthwise ? depthwise_channels : in_channels;
    // With 4 history frames and a buffer of 64 this gives 72 columns; the second history_length is
    // what keeps the rewind's source and destination apart.
    input_history = Eigen::MatrixXf::Zero(historyRows, max_buffer_size + 2 * history_length);
    // The first history_length columns start as zeros, so the first block sees silence as its
    // past.
    history_write_pos = history_length;

    const Eigen::Index outputRows = is_depthwise ? depthwise_channels : out_channels;
    output = Eigen::MatrixXf::Zero(outputRows, max_buffer_size);
}

void Conv1D::Process(const Eigen::Ref<const Eigen::MatrixXf, 0, Eigen::OuterStride<>>& input,
                     int num_frames,
                     const ChannelProductExtra& extra)
{
    if (num_frames <= 0)
        return;

    // num_frames must not exceed the size given to SetMaxBufferSize, since after the rewind
    // history_length + num_frames columns have to fit.
    if (history_write_pos + num_frames > input_history.cols())
    {
        // The source ends at the write position, which lies beyond 2 x history_length here, so the
        // two ranges never overlap.
        input_history.leftCols(history_length) =
            input_history.middleCols(history_write_pos - history_length, history_length);
        history_write_pos = history_length;
    }

    // The new frames go right after the history, so each tap reads one contiguous range of
    // columns.
    copy_frames(input_history.middleCols(history_write_pos, num_frames),
                input.leftCols(num_frames));

    if (product != nullptr)
    {
        ChannelProductArgs args;
        args.weights = tap_weights.data();
        args.bias = bias.size() > 0 ? bias.data() : nullptr;
        // This is tap 0's oldest frame. With 3 taps, dilation 2 and write position 10, taps 0, 1
        // and 2 read from columns 6, 8 and 10 onward, and the last of these is the new input.
        args.input = input_history.col(history_write_pos - history_length).data();
        args.input_stride = input_history.rows();
        args.taps = kernel_size;
        args.tap_spacing = dilation;
        args.output = output.data();
        args.output_stride = output.rows();
        args.num_frames = num_frames;
        args.extra = extra;
        product(args);
    }
    else
    {
        auto out = output.leftCols(num_frames);
        out.setZero();
        for (int k = 0; k < kernel_size; ++k)
        {
            // These are the same offsets the kernel uses: tap k starts (kernel_size - 1 - k) x
            // dilation frames before the newest block.
            const int start = history_write_pos - (kernel_size - 1 - k) * dilation;
            const auto frames = input_history.middleCols(start, num_frames);
            if (is_depthwise)
                out.noalias() +=
                    depthwise_weights[static_cast<std::size_t>(k)].asDiagonal() * frames;
            else
                out.noalias() += tap_weights.middleCols(k * in_channels, in_channels) * frames;
        }
        if (bias.size() > 0)
            out.colwise() += bias;
        if (extra.cols > 0)
            out.noalias() +=
                Eigen::Map<const Eigen::MatrixXf>(extra.weights, out.rows(), extra.cols)
                * Eigen::Map<const Eigen::MatrixXf, 0, Eigen::OuterStride<>>(
                    extra.input, extra.cols, num_frames, Eigen::OuterStride<>(extra.input_stride));
    }

    // Advanced only after the product, which reads the history relative to the old position.
    history_write_pos += num_frames;
}

void Conv1D::TakeHistorySnapshot()
{
    if (history_snapshot.size() != input_history.rows())
        history_snapshot.resize(input_history.rows());
    // When no written column is in range, the snapshot is zeros.
    if (history_write_pos >= 1 && history_write_pos <= input_history.cols())
        history_snapshot = input_history.col(history_write_pos - 1);
    else
        history_snapshot.setZero();
    has_history_snapshot = true;
}

void Conv1D::RestoreHistorySnapshot()
{
    if (history_snapshot.size() != input_history.rows())
        input_history.resize(history_snapshot.size(), input_history.cols());
    // Every history column becomes the saved frame and the write position returns to its start, so
    // the next block sees a past that held that frame steadily.
    input_history.colwise() = history_snapshot;
    history_write_pos = history_length;
}
} // namespace neural
