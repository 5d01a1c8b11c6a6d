#include "layers/Conv1D.h"

#include "layers/LayerChecks.h"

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
    if (kernel_size_ < 1)
        throw std::runtime_error("kernel_size (" + std::to_string(kernel_size_)
                                 + ") must be at least 1");
    if (dilation_ < 0)
        throw std::runtime_error("dilation (" + std::to_string(dilation_)
                                 + ") must not be negative");

    in_channels = in_channels_;
    out_channels = out_channels_;
    kernel_size = kernel_size_;
    num_groups = groups;
    dilation = dilation_;
    is_depthwise = in_channels_ == out_channels_ && in_channels_ == groups;

    const auto taps = static_cast<std::size_t>(kernel_size_);
    if (is_depthwise)
    {
        depthwise_channels = in_channels_;
        depthwise_weights.assign(taps, Eigen::VectorXf::Zero(in_channels_));
        weights.clear();
    }
    else
    {
        weights.assign(taps, Eigen::MatrixXf::Zero(out_channels_, in_channels_));
        depthwise_weights.clear();
        depthwise_channels = 0;
    }

    bias = bias_ ? Eigen::VectorXf::Zero(out_channels_) : Eigen::VectorXf();
    history_snapshot = Eigen::VectorXf::Zero(in_channels_);
    has_history_snapshot = false;
}

long Conv1D::GetNumWeights() const noexcept
{
    const long taps = kernel_size;
    const long tapWeights =
        is_depthwise ? static_cast<long>(depthwise_channels) * taps
                     : static_cast<long>(out_channels) * (in_channels / num_groups) * taps;
    return tapWeights + static_cast<long>(bias.size());
}

void Conv1D::SetWeights(WeightCursor& cursor)
{
    // Checked up front so that a short list leaves the layer untouched and nothing past it is read.
    if (!cursor.CanRead(static_cast<std::size_t>(GetNumWeights())))
        cursor.Skip(static_cast<std::size_t>(GetNumWeights()));

    if (is_depthwise)
    {
        for (int channel = 0; channel < depthwise_channels; ++channel)
            for (auto& tap : depthwise_weights)
                tap(channel) = cursor.Next();
    }
    else
    {
        const int outPerGroup = out_channels / num_groups;
        const int inPerGroup = in_channels / num_groups;
        for (int group = 0; group < num_groups; ++group)
            for (int row = 0; row < outPerGroup; ++row)
                for (int column = 0; column < inPerGroup; ++column)
                    for (auto& tap : weights)
                        tap(group * outPerGroup + row, group * inPerGroup + column) = cursor.Next();
    }

    for (Eigen::Index i = 0; i < bias.size(); ++i)
        bias(i) = cursor.Next();
    has_history_snapshot = false;
}

void Conv1D::SetMaxBufferSize(int max_buffer_size_)
{
    max_buffer_size = std::max(max_buffer_size_, 0);
    const int taps = is_depthwise ? static_cast<int>(depthwise_weights.size())
                                  : static_cast<int>(weights.size());
    history_length = taps > 0 ? (taps - 1) * dilation : 0;

    const Eigen::Index historyRows =
        is_depthwise ? depthwise_channels : (weights.empty() ? 0 : weights.front().cols());
    input_history = Eigen::MatrixXf::Zero(historyRows, max_buffer_size + 2 * history_length);
    history_write_pos = history_length;

    const Eigen::Index outputRows = is_depthwise ? depthwise_channels : out_channels;
    output = Eigen::MatrixXf::Zero(outputRows, max_buffer_size);
}

void Conv1D::Process(const Eigen::Ref<const Eigen::MatrixXf, 0, Eigen::OuterStride<>>& input,
                     int num_frames)
{
    if (num_frames <= 0)
        return;

    if (history_write_pos + num_frames > input_history.cols())
    {
        // The source ends at the write position, which lies beyond 2 x history_length here, so the
        // two ranges never overlap.
        input_history.leftCols(history_length) =
            input_history.middleCols(history_write_pos - history_length, history_length);
        history_write_pos = history_length;
    }

    input_history.middleCols(history_write_pos, num_frames) = input.leftCols(num_frames);

    auto out = output.leftCols(num_frames);
    out.setZero();
    const int taps = kernel_size;
    for (int k = 0; k < taps; ++k)
    {
        const int start = history_write_pos - (taps - 1 - k) * dilation;
        const auto frames = input_history.middleCols(start, num_frames);
        if (is_depthwise)
            out.noalias() += depthwise_weights[static_cast<std::size_t>(k)].asDiagonal() * frames;
        else
            out.noalias() += weights[static_cast<std::size_t>(k)] * frames;
    }

    if (bias.size() > 0)
        out.colwise() += bias;

    history_write_pos += num_frames;
}

void Conv1D::TakeHistorySnapshot()
{
    if (history_snapshot.size() != input_history.rows())
        history_snapshot.resize(input_history.rows());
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
    input_history.colwise() = history_snapshot;
    history_write_pos = history_length;
}
} // namespace neural
