#pragma once

#include "model_engine/layers/Conv1x1.h"
#include "model_engine/layers/WeightCursor.h"
#include "model_engine/wavenet/LayerArrayParams.h"

#include <Eigen/Dense>

namespace neural::wavenet
{
/** Feature-wise modulation of a C_f-channel signal by the condition: a 1x1 convolution of the
    condition gives a scale (rows 0 .. C_f - 1) and, with shift, an offset (rows C_f .. 2 C_f - 1):
        out(r, t) = in(r, t) x m(r, t) [+ m(C_f + r, t)] */
class FiLM
{
public:
    /** Mutable view of a signal, possibly a row range of a larger matrix. */
    using SignalView = Eigen::Ref<Eigen::MatrixXf, 0, Eigen::OuterStride<>>;

    /** condition_size inputs, channels (C_f) modulated rows. Throws the grouping errors of
        Conv1x1. [message thread] */
    FiLM(int condition_size, int channels, const FiLMParams& params);

    /** The convolution's weights, then its biases. [message thread] */
    void SetWeights(WeightCursor& weights);
    /** Sizes for blocks up to max_buffer_size frames. Allocates. [message thread] */
    void SetMaxBufferSize(int max_buffer_size);

    /** Modulates the first num_frames columns of input (C_f rows) into the stage's own output and
        returns them. Allocates nothing. [audio thread] */
    Conv1x1::OutputBlock
    Apply(const Conv1x1::InputView& input, const Conv1x1::InputView& condition, int num_frames);
    /** Modulates the first num_frames columns of signal in place. [audio thread] */
    void ApplyInPlace(SignalView signal, const Conv1x1::InputView& condition, int num_frames);

private:
    Conv1x1 conv;
    Eigen::MatrixXf output;
    bool shift;
    int channels;
};
} // namespace neural::wavenet
