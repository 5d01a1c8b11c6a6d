/*
 * Runs one layer array per block. The input is rechanneled to the layer width, and each layer
 * reads the previous layer's output and receives head_sum. head_rechannel then convolves that sum.
 * SetWeights reads rechannel, the layers, then head_rechannel, so this order must match the weight
 * stream. SetMaxBufferSize must run before Process so head_sum and the convolutions have
 * num_frames columns.
 */
#include "model_engine/wavenet/LayerArray.h"

#include "model_engine/layers/FrameBlocks.h"

namespace neural::wavenet
{
LayerArray::LayerArray(const LayerArrayParams& params)
    : rechannel(params.input_size, params.channels, false, 1)
    , head_rechannel(params.head_channels(),
                     params.head_size,
                     params.head_kernel_size,
                     params.head_bias,
                     params.head_dilation,
                     1)
    , head_channels(params.head_channels())
{
    // Reserves one slot per dilation; num_layers counts the same list, so the loop below never
    // reallocates.
    layers.reserve(params.dilations.size());
    for (int k = 0; k < params.num_layers(); ++k)
        layers.emplace_back(LayerParams(params, k));
}

void LayerArray::SetWeights(WeightCursor& weights)
{
    rechannel.SetWeights(weights);
    for (auto& layer : layers)
        layer.SetWeights(weights);
    head_rechannel.SetWeights(weights);
}

void LayerArray::SetMaxBufferSize(int max_buffer_size)
{
    rechannel.SetMaxBufferSize(max_buffer_size);
    head_rechannel.SetMaxBufferSize(max_buffer_size);
    for (auto& layer : layers)
        layer.SetMaxBufferSize(max_buffer_size);
    head_sum.resize(head_channels, max_buffer_size);
}

void LayerArray::Process(const InputView& input,
                         const InputView& condition,
                         const Eigen::MatrixXf* head_input,
                         int num_frames)
{
    const int n = num_frames;
    auto sum = head_sum.leftCols(n);
    // The head sum is set afresh each block, from head_input or zero, so the previous block's
    // total does not carry over.
    if (head_input != nullptr)
        copy_frames(sum, head_input->leftCols(n));
    else
        sum.setZero();

    rechannel.Process(input, n);
    // The first layer reads the rechannel output; after each layer the pointer moves to that
    // layer's output matrix, which the next layer reads.
    const Eigen::MatrixXf* layer_input = &rechannel.GetOutput();
    for (auto& layer : layers)
    {
        layer.Process(layer_input->leftCols(n), condition, n, &head_sum);
        layer_input = &layer.GetLayerOutput();
    }
    // sum is a view of head_sum, so the head convolution reads whatever the layers left there for
    // this block.
    head_rechannel.Process(sum, n);
}
} // namespace neural::wavenet
