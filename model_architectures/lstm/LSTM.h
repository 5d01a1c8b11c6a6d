#pragma once

#include "model_architectures/lstm/LSTMCell.h"
#include "model_engine/dsp/DSP.h"
#include "model_engine/factory/ModelConfig.h"
#include "model_engine/simd/FloatPack.h"

#include <cstdint>
#include <vector>

namespace neural::lstm
{
/** The "LSTM" configuration. */
struct LSTMConfig : public ModelConfig
{
    int num_layers = 0;
    int input_size = 0;
    int hidden_size = 0;
    int in_channels = 1;
    int out_channels = 1;

    /** Builds the stack and the head from the weights (layers in order, then the head). Throws
        std::runtime_error for non-positive channel counts, negative sizes, layers without hidden
        units, in_channels other than input_size, or a weight list too short for the model, and
        std::runtime_error past the memory or prewarm budget, all before the layers are built.
        [message thread] */
    std::unique_ptr<DSP> Create(std::vector<float> weights, double expected_sample_rate) override;
};

/** A stack of LSTM layers stepped once per sample, then a linear head on the last hidden state.
    The states carry over between calls; only a prewarm moves them on a Reset. A block goes through
    in runs of up to LSTMCell::max_frames frames, layer by layer, so that each layer takes its
    whole input for the run at once. */
class LSTM : public DSP
{
public:
    /** Sized from the config; weights follow through SetWeights. Throws like DSP's constructor. */
    LSTM(const LSTMConfig& config, double expected_sample_rate);

    /** Reads every layer, then the head. Throws WeightUnderrun on a short list. */
    void SetWeights(WeightCursor& weights);

    /** Allocates nothing. [audio thread] */
    void Process(double** input, double** output, int num_frames) override;
    /** Half a second at the training rate, at least one sample. */
    int PrewarmSampleCount() const override;

    /** Weights a model of this config reads (a double: document sizes may overflow integers). */
    static double WeightCount(const LSTMConfig& config) noexcept;
    /** Half a second at the training rate, at least one sample, saturating. */
    static std::int64_t PrewarmSamples(double expected_sample_rate) noexcept;
    /** The storage a model of this config keeps, worked out before it is built. */
    static StateFootprint Footprint(const LSTMConfig& config) noexcept;
    const std::vector<LSTMCell>& Layers() const noexcept { return layers; }

private:
    /** One run of frames (1 .. LSTMCell::max_frames) from first_frame on. */
    void ProcessRun(double** input, double** output, int first_frame, int frames) noexcept;

    /** H, or the last layer's hidden stride: the head's rows are padded with zeros to whole
        registers, like the hidden state they meet. */
    int head_stride;
    /** All bits set in the lanes of the hidden state's last register that hold units, clear in
        its padding. */
    alignas(32) float last_register_units[simd::FloatPack::size];
    /** out_channels x head_stride, row-major. */
    std::vector<float> head_weights;
    std::vector<float> head_bias;
    std::vector<LSTMCell> layers;
    /** LSTMCell::max_frames x input_size: a run's inputs, frame by frame. */
    std::vector<float> run_inputs;
};

/** The registered parser of "LSTM". Throws std::runtime_error for a missing key, and passes the
    JSON library's type errors through. [message thread] */
std::unique_ptr<ModelConfig> parse_lstm_config(const nlohmann::json& config,
                                               double expected_sample_rate);
} // namespace neural::lstm
