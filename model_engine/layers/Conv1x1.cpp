/*
 * Implements a pointwise channel map. The constructor checks the shape and picks one of three
 * paths. A per-channel scale is used when in == out == groups. Otherwise a dense out x in matrix
 * is used, run through a channel-product kernel when find_channel_product returns one, else
 * through Eigen's matrix product. SetWeights fills whichever storage was chosen, SetMaxBufferSize
 * sizes the output, and Process writes the first num_frames columns of it without resizing, so
 * SetMaxBufferSize must come first.
 */
#include "model_engine/layers/Conv1x1.h"

#include "model_engine/layers/LayerChecks.h"

namespace neural
{
Conv1x1::Conv1x1(int in_channels_, int out_channels_, bool bias_, int groups)
{
    detail::checkLayerShape(in_channels_, out_channels_, groups);
    in_channels = in_channels_;
    out_channels = out_channels_;
    num_groups = groups;
    // Example: in 8, out 8, groups 8 keeps 8 scales; in 8, out 8, groups 4 takes the dense path
    // with a block-diagonal matrix.
    is_depthwise = in_channels_ == out_channels_ && in_channels_ == groups;
    if (is_depthwise)
    {
        depthwise_channels = in_channels_;
        depthwise_weights = Eigen::VectorXf::Zero(in_channels_);
    }
    else
    {
        weights = Eigen::MatrixXf::Zero(out_channels_, in_channels_);
        // When no kernel is found this is nullptr and Process falls back to Eigen.
        product = find_channel_product(out_channels_, in_channels_);
    }
    do_bias = bias_;
    if (do_bias)
        bias = Eigen::VectorXf::Zero(out_channels_);
}

long Conv1x1::GetNumWeights() const noexcept
{
    // Example: out 6, in 4, groups 2 reads 6 x 2 = 12 map weights, since zeros off the diagonal
    // blocks are not in the list; with bias, 18.
    const long mapWeights = is_depthwise
                                ? static_cast<long>(depthwise_channels)
                                : static_cast<long>(out_channels) * (in_channels / num_groups);
    return mapWeights + (do_bias ? out_channels : 0);
}

void Conv1x1::SetWeights(WeightCursor& cursor)
{
    // Checking the whole count first means a short list throws before any weight is overwritten.
    cursor.Require(static_cast<std::size_t>(GetNumWeights()));

    if (is_depthwise)
    {
        for (int channel = 0; channel < depthwise_channels; ++channel)
            depthwise_weights(channel) = cursor.Next();
    }
    else
        detail::readGroupedTaps(cursor, weights, in_channels, out_channels, num_groups, 1);

    if (do_bias)
        for (Eigen::Index i = 0; i < bias.size(); ++i)
            bias(i) = cursor.Next();
}

void Conv1x1::SetMaxBufferSize(int max_buffer_size)
{
    const Eigen::Index rows = is_depthwise ? depthwise_channels : out_channels;
    // A negative size gives zero columns.
    const Eigen::Index columns = max_buffer_size > 0 ? max_buffer_size : 0;
    // Eigen keeps the storage when the element count is unchanged.
    output.resize(rows, columns);
    output.setZero();
}

Conv1x1::OutputBlock
Conv1x1::Process(const InputView& input, int num_frames, const float* addend, long addend_stride)
{
    // A zero or negative num_frames returns an empty block and touches nothing.
    const Eigen::Index frames = num_frames > 0 ? num_frames : 0;
    auto out = output.leftCols(frames);
    if (frames == 0)
        return out;

    if (product != nullptr)
    {
        // Bias and addend go to the kernel with the rest, so this path adds nothing afterwards;
        // output_stride is the full row count, matching output's column-major layout.
        ChannelProductArgs args;
        args.weights = weights.data();
        args.bias = do_bias ? bias.data() : nullptr;
        args.input = input.data();
        args.input_stride = input.outerStride();
        args.output = output.data();
        args.output_stride = output.rows();
        args.num_frames = num_frames;
        args.addend = addend;
        args.addend_stride = addend_stride;
        product(args);
        return out;
    }

    // The diagonal product scales input row c by depthwise_weights(c) without forming a matrix.
    if (is_depthwise)
        out.noalias() = depthwise_weights.asDiagonal() * input.leftCols(frames);
    else
        out.noalias() = weights * input.leftCols(frames);

    if (do_bias)
        out.colwise() += bias;
    // addend is read as out.rows() x frames, its columns addend_stride floats apart.
    if (addend != nullptr)
        out += Eigen::Map<const Eigen::MatrixXf, 0, Eigen::OuterStride<>>(
            addend, out.rows(), frames, Eigen::OuterStride<>(addend_stride));
    return out;
}
} // namespace neural
