/*
 * Builds and runs a stack of kernel-2 dilated convolution blocks followed by a dense head, and
 * registers the "ConvNet" JSON parser. parse_convnet_config fills a ConvNetConfig. Its Create
 * sizes the model with ConvNet::Size and claims that storage before building the blocks. It then
 * feeds one flat weight list through SetWeights, which folds batch normalisation into a
 * per-channel scale and offset. SetMaxBufferSize sizes each block's scratch matrices. Process cuts
 * long blocks into slices, and each slice runs the input history through every block in turn and
 * then the head, writing the result as doubles.
 */
#include "model_architectures/convnet/ConvNet.h"

#include "model_engine/activations/ActivationFactory.h"
#include "model_engine/factory/BuildScope.h"
#include "model_engine/factory/JsonNumbers.h"
#include "model_engine/factory/Registry.h"
#include "model_engine/factory/RequiredMember.h"
#include "model_engine/wavenet/WaveNetJsonReaders.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <string>

namespace neural::convnet
{
namespace
{
// Owner label given to required_member, so an error about a missing key names the ConvNet config.
constexpr const char* config_owner = "ConvNet: config";

// The error label quotes the key, so key in_channels gives the label ConvNet: "in_channels".
int optionalInt(const nlohmann::json& config, const char* key)
{
    return json_member_to_int(config, key, 1, std::string("ConvNet: \"") + key + "\"");
}

// Rejects only a list shorter than needed; a longer list is caught later, when the cursor is not
// at its end. The size is compared as int64, so a count from the 64-bit sizing arithmetic is
// compared without narrowing.
void require_weights(std::int64_t needed, std::size_t provided)
{
    if (static_cast<std::int64_t>(provided) < needed)
        throw std::runtime_error("ConvNet: the weight list holds " + std::to_string(provided)
                                 + " values, but the model needs " + std::to_string(needed));
}

// Runs inside the Buffer initialiser, so an empty dilation list throws here before
// std::max_element could read an empty range. The largest dilation becomes Buffer's receptive
// field: {1, 2, 4, 8} gives 8.
int largestDilation(const ConvNetConfig& config)
{
    if (config.dilations.empty())
        throw std::runtime_error("ConvNet: \"dilations\" must not be empty");
    return *std::max_element(config.dilations.begin(), config.dilations.end());
}
} // namespace

// Follows the constructor and SetWeights block by block without building anything, so Create can
// check the budget and the weight count first.
LayerSizing ConvNet::Size(const ConvNetConfig& config)
{
    LayerSizing sizing;
    for (std::size_t i = 0; i < config.dilations.size(); ++i)
    {
        // Only the first block reads the model's input channels; every later block maps channels
        // to channels.
        const int in = i == 0 ? config.in_channels : config.channels;
        // Kernel size 2. The convolution carries its own bias only without batch normalisation;
        // with it, the folded offset takes that part.
        sizing.AddConv1D(
            in, config.channels, 2, !config.batchnorm, config.dilations[i], config.groups);
        if (config.batchnorm)
        {
            // Mean, variance, weight and bias per channel, plus one shared eps. With 16 channels
            // that is 4 x 16 + 1 = 65 weights, matching what SetWeights reads.
            sizing.AddWeights(size_sum(size_product(4, config.channels), 1));
            // The folded scale and offset vectors kept by each block.
            sizing.AddFloats(size_product(2, config.channels));
        }
        sizing.AddRows(config.channels);
        sizing.AddBytes(sizeof(ConvNetBlock));
    }
    // The head is an out_channels x channels matrix plus one bias per output, so 1 output and 16
    // channels give 1 x 17 = 17 weights.
    const std::int64_t head = size_product(config.out_channels, size_sum(config.channels, 1));
    sizing.AddWeights(head);
    sizing.AddFloats(head);
    sizing.AddRows(size_sum(config.in_channels, config.out_channels));
    return sizing;
}

ConvNet::ConvNet(const ConvNetConfig& config, double expected_sample_rate_)
    : Buffer(
        config.in_channels, config.out_channels, largestDilation(config), expected_sample_rate_)
{
    if (config.channels < 1)
        throw std::runtime_error("ConvNet: \"channels\" (" + std::to_string(config.channels)
                                 + ") must be at least 1");
    // The look-back starts at 1 and each kernel-2 block adds its dilation, so dilations {1, 2, 4}
    // give 1 + 7 = 8. It is clamped to the int range so a long list cannot overflow the cast
    // below.
    long lookBack = 1;
    for (std::size_t i = 0; i < config.dilations.size(); ++i)
    {
        ConvNetBlock block;
        block.batchnorm = config.batchnorm;
        block.conv.Configure(i == 0 ? config.in_channels : config.channels,
                             config.channels,
                             2,
                             !config.batchnorm,
                             config.dilations[i],
                             config.groups);
        // Parametrised kinds give every block its own instance.
        block.activation = activations::make_activation(config.activation, config.channels);
        blocks.push_back(std::move(block));
        lookBack = std::min<long>(lookBack + config.dilations[i], std::numeric_limits<int>::max());
    }
    prewarm_samples = static_cast<int>(lookBack);
    // Zero until SetWeights reads the head; its columns match the channels the last block outputs.
    head_weights = Eigen::MatrixXf::Zero(config.out_channels, config.channels);
    head_bias = Eigen::VectorXf::Zero(config.out_channels);
    // Adds the block storage from Size and the Buffer histories sized by the largest dilation, the
    // same parts Create claims.
    state_footprint += Size(config).state;
    state_footprint += HistoryFootprint(in_channels, out_channels, receptive_field);
}

// Counts in the order SetWeights reads: each block's convolution weights, then 4 values per output
// channel plus eps when batch-normalised, then the head matrix and its biases.
long ConvNet::WeightCount() const noexcept
{
    long count = 0;
    for (const auto& block : blocks)
        count += block.conv.GetNumWeights()
                 + (block.batchnorm ? 4L * block.conv.GetOutChannels() + 1 : 0);
    return count + static_cast<long>(head_weights.size() + head_bias.size());
}

void ConvNet::SetWeights(WeightCursor& cursor)
{
    for (auto& block : blocks)
    {
        block.conv.SetWeights(cursor);
        if (!block.batchnorm)
            continue;
        const int channels = block.conv.GetOutChannels();
        // After the convolution's own weights come all the means, then all the variances, weights
        // and biases, each a run of channels values, then one eps.
        Eigen::VectorXf mean(channels), variance(channels), weight(channels), bias(channels);
        for (auto* values : {&mean, &variance, &weight, &bias})
            for (int k = 0; k < channels; ++k)
                (*values)(k) = cursor.Next();
        const float eps = cursor.Next();
        block.batchnorm_scale.resize(channels);
        block.batchnorm_offset.resize(channels);
        for (int k = 0; k < channels; ++k)
        {
            // Folds batch normalisation into y x scale + offset, which equals weight x (y - mean)
            // / sqrt(variance + eps) + bias. With weight 2, variance 3, eps 1, mean 0.5 and bias
            // 0, scale is 1 and offset is -0.5.
            block.batchnorm_scale(k) = weight(k) / std::sqrt(eps + variance(k));
            block.batchnorm_offset(k) = bias(k) - mean(k) * block.batchnorm_scale(k);
        }
    }
    // The head is read row by row, each output's channels weights in turn, then one bias per
    // output.
    for (Eigen::Index row = 0; row < head_weights.rows(); ++row)
        for (Eigen::Index column = 0; column < head_weights.cols(); ++column)
            head_weights(row, column) = cursor.Next();
    for (Eigen::Index i = 0; i < head_bias.size(); ++i)
        head_bias(i) = cursor.Next();
}

void ConvNet::SetMaxBufferSize(int max_buffer_size_)
{
    // Checked before anything is stored or allocated, so a refused size leaves the model as it
    // was.
    RequireStateWithinBudget(max_buffer_size_);
    max_buffer_size = max_buffer_size_;
    // Runs after max_buffer_size is stored, so Prepare is handed the model with its new size.
    slices.Prepare(*this);
    // A negative size gives zero-column matrices.
    const int frames = std::max(max_buffer_size_, 0);
    for (auto& block : blocks)
    {
        block.conv.SetMaxBufferSize(frames);
        block.output = Eigen::MatrixXf::Zero(block.conv.GetOutChannels(), frames);
    }
    block_input = Eigen::MatrixXf::Zero(in_channels, frames);
    head_output = Eigen::MatrixXf::Zero(out_channels, frames);
    // Histories long enough for the largest block, so UpdateBuffers never grows them while running.
    GrowHistories(frames);
    for (auto& channel : output_buffers)
        channel.reserve(static_cast<std::size_t>(frames));
}

int ConvNet::PrewarmSampleCount() const
{
    return prewarm_samples;
}

void ConvNet::Process(double** input, double** output, int num_frames)
{
    // Zero or negative frame counts do nothing; slices cuts longer blocks into runs that fit the
    // sized matrices.
    if (num_frames <= 0)
        return;
    slices.Run(*this, input, output, num_frames, [this](double** in, double** out, int n) {
        ProcessSlice(in, out, n);
    });
}

void ConvNet::ProcessSlice(double** input, double** output, int num_frames)
{
    // After UpdateBuffers the slice's frames begin at input_buffer_offset in each history; they
    // are copied to float for the blocks.
    UpdateBuffers(input, num_frames);
    for (int c = 0; c < in_channels; ++c)
    {
        const float* history =
            input_buffers[static_cast<std::size_t>(c)].data() + input_buffer_offset;
        for (int j = 0; j < num_frames; ++j)
            block_input(c, j) = history[j];
    }

    // signal walks the chain, each block reading the previous block's output, so after the loop it
    // points at the last block's channels rows.
    const Eigen::MatrixXf* signal = &block_input;
    for (auto& block : blocks)
    {
        block.conv.Process(signal->leftCols(num_frames), num_frames);
        auto out = block.output.leftCols(num_frames);
        // The convolution result is copied into the block's own matrix, where the next block reads
        // it as input.
        out = block.conv.GetOutput().leftCols(num_frames);
        if (block.batchnorm)
        {
            // Scale and offset apply per row, one pair per output channel.
            out.array().colwise() *= block.batchnorm_scale.array();
            out.colwise() += block.batchnorm_offset;
        }
        block.activation->Apply(out);
        signal = &block.output;
    }

    auto head = head_output.leftCols(num_frames);
    // noalias skips Eigen's temporary; head_output is a separate matrix from every block output.
    head.noalias() = head_weights * signal->leftCols(num_frames);
    head.colwise() += head_bias;
    for (int c = 0; c < out_channels; ++c)
        for (int j = 0; j < num_frames; ++j)
            output[c][j] = static_cast<double>(head(c, j));

    // Advanced only after the slice is read, so the next slice's frames follow these in the
    // history.
    input_buffer_offset += num_frames;
}

std::unique_ptr<DSP> ConvNetConfig::Create(std::vector<float> weights, double expected_sample_rate)
{
    // Sized before anything is built: the budget, and a short list when the shape is one the
    // blocks accept (otherwise they refuse it with their own message).
    const auto sizing = ConvNet::Size(*this);
    // Checks the prewarm length, the look-back plus one, against the budget before anything is
    // built.
    require_prewarm_within_budget(size_sum(sizing.look_back, 1), "ConvNet");
    // Guarded because std::max_element on an empty list returns end, which must not be
    // dereferenced; the constructor refuses the empty list with its own message.
    const int look_back =
        dilations.empty() ? 0 : *std::max_element(dilations.begin(), dilations.end());
    auto state = DSP::BaseFootprint(in_channels, out_channels);
    state += sizing.state;
    state += Buffer::HistoryFootprint(in_channels, out_channels, look_back);
    // Claims base, block and history storage in one step, the same parts the constructor adds to
    // its footprint.
    BuildScope::Claim(state, "ConvNet");
    // The count from Size is compared only for a shape the blocks would build; other shapes keep
    // the constructor's own error.
    const bool shape_accepted = sizing.shape_accepted && channels >= 1 && !dilations.empty()
                                && in_channels >= 1 && out_channels >= 1;
    if (shape_accepted)
        require_weights(sizing.weights, weights.size());

    auto model = std::make_unique<ConvNet>(*this, expected_sample_rate);
    // Counted again from the blocks: a short list is refused without reading past its end.
    require_weights(model->WeightCount(), weights.size());
    WeightCursor cursor(weights);
    model->SetWeights(cursor);
    // A list longer than the model reads leaves the cursor short of its end and is refused.
    if (!cursor.AtEnd())
        throw std::runtime_error("Didn't touch all the weights when initializing ConvNet");
    return model;
}

// Each required key throws through required_member when absent; groups comes from the shared
// WaveNet reader, and the sample-rate argument is not read.
std::unique_ptr<ModelConfig> parse_convnet_config(const nlohmann::json& config, double)
{
    auto parsed = std::make_unique<ConvNetConfig>();
    parsed->channels =
        json_to_int(required_member(config, config_owner, "channels"), "ConvNet: \"channels\"");
    parsed->dilations =
        json_to_int_list(required_member(config, config_owner, "dilations"), "ConvNet: a dilation");
    parsed->batchnorm = required_member(config, config_owner, "batchnorm").get<bool>();
    parsed->activation =
        activations::parse_activation_config(required_member(config, config_owner, "activation"));
    parsed->groups = wavenet::read_groups(config);
    parsed->in_channels = optionalInt(config, "in_channels");
    parsed->out_channels = optionalInt(config, "out_channels");
    return parsed;
}

namespace
{
// A namespace-scope object whose construction registers the parser under the name "ConvNet".
const ConfigParserRegistrar register_convnet_architecture{"ConvNet", parse_convnet_config};
} // namespace
} // namespace neural::convnet
