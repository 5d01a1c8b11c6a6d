/*
 * Builds and runs the post-stack head as a chain of activation-then-convolution stages, each
 * convolution feeding the next. The first stage takes in_channels, middle stages give channels and
 * the last gives out_channels. Construction checks the kernel list and makes one activation object
 * per stage. SetWeights reads the convolutions in stage order, and Process starts on the caller's
 * input, then works on each convolution's own output.
 */
#include "model_engine/wavenet/PostStackHead.h"

#include "model_engine/activations/ActivationFactory.h"

#include <stdexcept>

namespace neural::wavenet
{
PostStackHead::PostStackHead(const PostStackHeadConfig& config)
    : in_channels(config.in_channels)
    , out_channels(config.out_channels)
{
    if (config.kernel_sizes.empty())
        throw std::runtime_error("WaveNet Head: kernel_sizes must be non-empty");
    int channels_in = config.in_channels;
    // With one kernel, last is 0, so that single convolution maps in_channels straight to
    // out_channels; with three kernels the chain is in_channels to channels, channels to channels,
    // then channels to out_channels.
    const auto last = config.kernel_sizes.size() - 1;
    for (std::size_t k = 0; k < config.kernel_sizes.size(); ++k)
    {
        if (config.kernel_sizes[k] < 1)
            throw std::runtime_error("WaveNet Head: kernel_sizes entries must be >= 1");
        // Each stage gets its own activation object from the same config, and a null result stops
        // construction.
        auto activation = activations::make_activation(config.activation);
        if (!activation)
            throw std::runtime_error("WaveNet Head: unsupported activation for post-stack head");
        activations.push_back(std::move(activation));
        const int channels_out = k == last ? config.out_channels : config.channels;
        convs.emplace_back(channels_in, channels_out, config.kernel_sizes[k], true, 1, 1);
        channels_in = channels_out;
    }
}

void PostStackHead::SetWeights(WeightCursor& weights)
{
    for (auto& conv : convs)
        conv.SetWeights(weights);
}

void PostStackHead::SetMaxBufferSize(int max_buffer_size)
{
    for (auto& conv : convs)
        conv.SetMaxBufferSize(max_buffer_size);
}

const Eigen::MatrixXf& PostStackHead::Process(Eigen::MatrixXf& input, int num_frames)
{
    // Activation k runs over conv k's whole input block (its input channels x num_frames floats,
    // contiguous because whole columns are taken) and nowhere else.
    Eigen::MatrixXf* signal = &input;
    for (std::size_t k = 0; k < convs.size(); ++k)
    {
        const int rows = convs[k].GetInChannels();
        // The activation runs in place, so stage 0 changes the caller's input and each later stage
        // changes the previous convolution's output.
        activations[k]->Apply(signal->data(), rows * num_frames);
        convs[k].Process(signal->topRows(rows).leftCols(num_frames), num_frames);
        // The next stage reads this convolution's own output matrix, and after the last stage that
        // matrix is what gets returned.
        signal = &convs[k].GetOutput();
    }
    return *signal;
}
} // namespace neural::wavenet
