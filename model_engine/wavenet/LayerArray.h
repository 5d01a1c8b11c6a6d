#pragma once

#include "model_engine/layers/Conv1D.h"
#include "model_engine/layers/Conv1x1.h"
#include "model_engine/layers/WeightCursor.h"
#include "model_engine/wavenet/LayerArrayParams.h"
#include "model_engine/wavenet/WaveNetLayer.h"

#include <Eigen/Dense>

#include <vector>

namespace neural::wavenet
{
/** A rechannel 1x1 convolution, a stack of layers and a head convolution:

        input --rechannel--> layer 0 --> layer 1 --> ... --> array output (C rows)
        head input + sum of the layers' head outputs --head_rechannel--> head output (H rows) */
class LayerArray
{
public:
    using InputView = Conv1x1::InputView;

    /** Builds every layer (with their checks). Allocates. [message thread] */
    explicit LayerArray(const LayerArrayParams& params);

    /** rechannel, each layer, head_rechannel, in that order. [message thread] */
    void SetWeights(WeightCursor& weights);
    /** Sizes every matrix and clears the histories. Allocates. [message thread] */
    void SetMaxBufferSize(int max_buffer_size);

    /** Runs the first num_frames columns of input (input_size rows) with the condition; the head
       sum starts at head_input (HeadChannels() rows), or at zero when head_input is null. Allocates
        nothing. [audio thread] */
    void Process(const InputView& input,
                 const InputView& condition,
                 const Eigen::MatrixXf* head_input,
                 int num_frames);

    /** The last layer's output: the next array's input (C rows). */
    const Eigen::MatrixXf& GetArrayOutput() const noexcept
    {
        return layers.back().GetLayerOutput();
    }
    /** The head convolution's output (H rows). */
    const Eigen::MatrixXf& GetHeadOutput() const noexcept { return head_rechannel.GetOutput(); }
    int HeadChannels() const noexcept { return head_channels; }

    /** Every Conv1D in snapshot order: each layer's conv, then head_rechannel. */
    template <typename Visitor>
    void ForEachConv1D(Visitor&& visit)
    {
        for (auto& layer : layers)
            visit(layer.GetConv());
        visit(head_rechannel);
    }

private:
    Conv1x1 rechannel;
    std::vector<Layer> layers;
    Eigen::MatrixXf head_sum;
    Conv1D head_rechannel;
    int head_channels;
};
} // namespace neural::wavenet
