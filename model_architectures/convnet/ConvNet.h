#pragma once

#include "model_engine/activations/Activation.h"
#include "model_engine/activations/ActivationConfig.h"
#include "model_engine/dsp/BlockSlices.h"
#include "model_engine/dsp/Buffer.h"
#include "model_engine/factory/ModelConfig.h"
#include "model_engine/layers/Conv1D.h"
#include "model_engine/layers/LayerSizing.h"

#include <Eigen/Dense>

#include <memory>
#include <vector>

namespace neural::convnet
{
/** The "ConvNet" configuration. */
struct ConvNetConfig : public ModelConfig
{
    int channels = 0;
    std::vector<int> dilations;
    bool batchnorm = false;
    ActivationConfig activation;
    int groups = 1;
    int in_channels = 1;
    int out_channels = 1;

    /** Builds the blocks and the head; the weights must be used up exactly. Throws
        std::runtime_error for non-positive channel counts, no dilations, a weight list too short
        ("ConvNet: the weight list holds ...") or too long ("Didn't touch all the weights when
        initializing ConvNet"), and the Conv1D shape errors; std::runtime_error past the budget.
        The budget and a short list are checked before any block is built. [message thread] */
    std::unique_ptr<DSP> Create(std::vector<float> weights, double expected_sample_rate) override;
};

/** One block: kernel-2 dilated convolution, optional folded batch normalisation, activation. */
struct ConvNetBlock
{
    Conv1D conv;
    Eigen::VectorXf batchnorm_scale;
    Eigen::VectorXf batchnorm_offset;
    bool batchnorm = false;
    std::shared_ptr<activations::Activation> activation;
    /** channels x max_buffer_size; the first num_frames columns hold the block's result. */
    Eigen::MatrixXf output;
};

/** A stack of dilated convolution blocks and a linear head. */
class ConvNet : public Buffer
{
public:
    /** Configures the blocks (no weights yet). Throws like Buffer's constructor and Conv1D. */
    ConvNet(const ConvNetConfig& config, double expected_sample_rate);

    /** The weights, storage (the input histories of Buffer apart) and look-back a ConvNet of
        config needs, worked out without building it. [any thread] */
    static LayerSizing Size(const ConvNetConfig& config);

    /** Weights the model reads, blocks then head. */
    long WeightCount() const noexcept;
    /** Reads the blocks (with batch-normalisation folding) and the head. Throws WeightUnderrun. */
    void SetWeights(WeightCursor& weights);

    /** Allocates nothing once sized; a block longer than max_buffer_size runs in slices of that
        size, and a model never sized writes zeros. [audio thread] */
    void Process(double** input, double** output, int num_frames) override;
    /** 1 + the sum of the dilations: the whole look-back of the stack. */
    int PrewarmSampleCount() const override;
    /** Sizes and clears every block; std::runtime_error past the budget. Allocates.
        [message thread] */
    void SetMaxBufferSize(int max_buffer_size) override;

    const std::vector<ConvNetBlock>& Blocks() const noexcept { return blocks; }

private:
    void ProcessSlice(double** input, double** output, int num_frames);

    std::vector<ConvNetBlock> blocks;
    Eigen::MatrixXf head_weights;
    Eigen::VectorXf head_bias;
    Eigen::MatrixXf block_input;
    Eigen::MatrixXf head_output;
    BlockSlices slices;
    int prewarm_samples = 1;
};

/** The registered parser of "ConvNet". Throws std::runtime_error for a missing key, the JSON
    library's type errors and the activation parser's errors. [message thread] */
std::unique_ptr<ModelConfig> parse_convnet_config(const nlohmann::json& config,
                                                  double expected_sample_rate);
} // namespace neural::convnet
