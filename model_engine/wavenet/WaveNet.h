#pragma once

#include "model_engine/dsp/BlockSlices.h"
#include "model_engine/dsp/DSP.h"
#include "model_engine/wavenet/LayerArray.h"
#include "model_engine/wavenet/LayerArrayParams.h"
#include "model_engine/wavenet/PostStackHead.h"
#include "model_engine/wavenet/WaveNetConfig.h"

#include <Eigen/Dense>

#include <memory>
#include <optional>
#include <vector>

namespace neural::wavenet
{
/** The general WaveNet: an optional conditioning model, one or more layer arrays, the output scale
    and an optional post-stack head.

        input --> [condition_dsp] --> condition (every layer's input mixin and FiLMs)
        input --> array 0 --> array 1 --> ...   (residual path)
        0 --> head of array 0 --> head of array 1 --> ... --> x head_scale --> [post-stack head]

    Computes in floats; samples cross Process as doubles. */
class WaveNet : public DSP
{
public:
    /** Builds the layers and reads every weight (head_scale last). Throws std::runtime_error for
        shapes that do not fit together and "Weight mismatch: ..." when the list is not exactly as
        long as the model needs, std::runtime_error past the memory or prewarm budget; the count and
        the budget are checked before any layer is built. The layers' own errors pass through.
        Allocates. [message thread] */
    WaveNet(int in_channels,
            const std::vector<LayerArrayParams>& layer_array_params,
            float head_scale,
            bool with_head,
            std::optional<PostStackHeadConfig> head_config,
            std::vector<float> weights,
            std::unique_ptr<DSP> condition_dsp,
            double expected_sample_rate);
    ~WaveNet() override;

    /** Restores the convolution histories saved by the first full prewarm when there is no
        conditioning model; otherwise runs silence through Process and saves them. Allocates.
        [message thread] */
    void Prewarm() override;
    /** Allocates nothing. A block longer than max_buffer_size runs in slices of that size; a
        model never sized writes silence. [audio thread] */
    void Process(double** input, double** output, int num_frames) override;
    /** 1 (or the conditioning model's count) plus every convolution's look-back. */
    int PrewarmSampleCount() const override;
    /** Also passes the flag to the conditioning model. [message thread] */
    void SetPrewarmOnReset(bool prewarm) override;
    /** Sizes every matrix, the conditioning model and its buffers; std::runtime_error when the
        state at that size would pass the budget. Allocates. [message thread] */
    void SetMaxBufferSize(int max_buffer_size) override;

    /** Converts the input into input_matrix; returns in_channels. [audio thread] */
    virtual int FillInputMatrix(double** input, int num_frames);
    /** Fills condition_matrix: the conditioning model's output, or the input itself. */
    virtual void PrepareCondition(int num_frames);
    /** Channels the conditioning model receives: in_channels. */
    virtual int ConditionChannelCount() const;

    /** The output scale actually used (the last weight). */
    float GetHeadScale() const noexcept { return head_scale; }

private:
    template <typename Visitor>
    void ForEachConv1D(Visitor&& visit);

    Eigen::MatrixXf input_matrix;
    Eigen::MatrixXf condition_matrix;
    std::unique_ptr<DSP> condition_dsp;
    std::vector<std::vector<double>> condition_inputs;
    std::vector<std::vector<double>> condition_outputs;
    std::vector<double*> condition_input_pointers;
    std::vector<double*> condition_output_pointers;
    std::vector<LayerArray> layer_arrays;
    float head_scale;
    std::unique_ptr<PostStackHead> post_stack_head;
    Eigen::MatrixXf head_work;
    int prewarm_sample_count = 0;
    BlockSlices oversized_blocks;
};
} // namespace neural::wavenet
