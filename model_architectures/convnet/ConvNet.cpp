#include "convnet/ConvNet.h"

#include "activations/ActivationFactory.h"
#include "common/RequiredMember.h"
#include "factory/JsonNumbers.h"
#include "factory/Registry.h"
#include "wavenet/WaveNetJsonReaders.h"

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
int optionalInt(const nlohmann::json& config, const char* key)
{
    return config.contains(key) ? json_to_int(config[key], std::string("ConvNet: \"") + key + "\"")
                                : 1;
}

int largestDilation(const ConvNetConfig& config)
{
    if (config.dilations.empty())
        throw std::runtime_error("ConvNet: \"dilations\" must not be empty");
    return *std::max_element(config.dilations.begin(), config.dilations.end());
}
} // namespace

ConvNet::ConvNet(const ConvNetConfig& config, double expected_sample_rate_)
    : Buffer(
        config.in_channels, config.out_channels, largestDilation(config), expected_sample_rate_)
{
    if (config.channels < 1)
        throw std::runtime_error("ConvNet: \"channels\" (" + std::to_string(config.channels)
                                 + ") must be at least 1");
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
    head_weights = Eigen::MatrixXf::Zero(config.out_channels, config.channels);
    head_bias = Eigen::VectorXf::Zero(config.out_channels);
    input_slice.resize(static_cast<std::size_t>(in_channels));
    output_slice.resize(static_cast<std::size_t>(out_channels));
}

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
        Eigen::VectorXf mean(channels), variance(channels), weight(channels), bias(channels);
        for (auto* values : {&mean, &variance, &weight, &bias})
            for (int k = 0; k < channels; ++k)
                (*values)(k) = cursor.Next();
        const float eps = cursor.Next();
        block.batchnorm_scale.resize(channels);
        block.batchnorm_offset.resize(channels);
        for (int k = 0; k < channels; ++k)
        {
            block.batchnorm_scale(k) = weight(k) / std::sqrt(eps + variance(k));
            block.batchnorm_offset(k) = bias(k) - mean(k) * block.batchnorm_scale(k);
        }
    }
    for (Eigen::Index row = 0; row < head_weights.rows(); ++row)
        for (Eigen::Index column = 0; column < head_weights.cols(); ++column)
            head_weights(row, column) = cursor.Next();
    for (Eigen::Index i = 0; i < head_bias.size(); ++i)
        head_bias(i) = cursor.Next();
}

void ConvNet::SetMaxBufferSize(int max_buffer_size_)
{
    max_buffer_size = max_buffer_size_;
    const int frames = std::max(max_buffer_size_, 0);
    for (auto& block : blocks)
    {
        block.conv.SetMaxBufferSize(frames);
        block.output = Eigen::MatrixXf::Zero(block.conv.GetOutChannels(), frames);
    }
    block_input = Eigen::MatrixXf::Zero(in_channels, frames);
    head_output = Eigen::MatrixXf::Zero(out_channels, frames);
    // Histories long enough for the largest block, so UpdateBuffers never grows them while running.
    const long history = 32L * frames + receptive_field;
    for (auto& channel : input_buffers)
        if (static_cast<long>(channel.size()) < history)
        {
            long size = 2;
            while (size < history)
                size *= 2;
            channel.assign(static_cast<std::size_t>(size), 0.0f);
        }
    for (auto& channel : output_buffers)
        channel.reserve(static_cast<std::size_t>(frames));
}

int ConvNet::PrewarmSampleCount() const
{
    return prewarm_samples;
}

void ConvNet::Process(double** input, double** output, int num_frames)
{
    if (num_frames <= 0)
        return;
    if (max_buffer_size < 1)
    {
        for (int c = 0; c < out_channels; ++c)
            std::fill_n(output[c], num_frames, 0.0);
        return;
    }
    for (int start = 0; start < num_frames; start += max_buffer_size)
    {
        const int frames = std::min(max_buffer_size, num_frames - start);
        for (int c = 0; c < in_channels; ++c)
            input_slice[static_cast<std::size_t>(c)] = input[c] + start;
        for (int c = 0; c < out_channels; ++c)
            output_slice[static_cast<std::size_t>(c)] = output[c] + start;
        ProcessSlice(input_slice.data(), output_slice.data(), frames);
    }
}

void ConvNet::ProcessSlice(double** input, double** output, int num_frames)
{
    UpdateBuffers(input, num_frames);
    for (int c = 0; c < in_channels; ++c)
    {
        const float* history =
            input_buffers[static_cast<std::size_t>(c)].data() + input_buffer_offset;
        for (int j = 0; j < num_frames; ++j)
            block_input(c, j) = history[j];
    }

    const Eigen::MatrixXf* signal = &block_input;
    for (auto& block : blocks)
    {
        block.conv.Process(signal->leftCols(num_frames), num_frames);
        auto out = block.output.leftCols(num_frames);
        out = block.conv.GetOutput().leftCols(num_frames);
        if (block.batchnorm)
        {
            out.array().colwise() *= block.batchnorm_scale.array();
            out.colwise() += block.batchnorm_offset;
        }
        block.activation->Apply(out);
        signal = &block.output;
    }

    auto head = head_output.leftCols(num_frames);
    head.noalias() = head_weights * signal->leftCols(num_frames);
    head.colwise() += head_bias;
    for (int c = 0; c < out_channels; ++c)
        for (int j = 0; j < num_frames; ++j)
            output[c][j] = static_cast<double>(head(c, j));

    input_buffer_offset += num_frames;
}

std::unique_ptr<DSP> ConvNetConfig::Create(std::vector<float> weights, double expected_sample_rate)
{
    auto model = std::make_unique<ConvNet>(*this, expected_sample_rate);
    // Counted before reading: a short list is refused without reading past its end.
    const long needed = model->WeightCount();
    if (static_cast<long>(weights.size()) < needed)
        throw std::runtime_error("ConvNet: the weight list holds " + std::to_string(weights.size())
                                 + " values, but the model needs " + std::to_string(needed));
    WeightCursor cursor(weights);
    model->SetWeights(cursor);
    if (!cursor.AtEnd())
        throw std::runtime_error("Didn't touch all the weights when initializing ConvNet");
    return model;
}

std::unique_ptr<ModelConfig> parse_convnet_config(const nlohmann::json& config, double)
{
    auto parsed = std::make_unique<ConvNetConfig>();
    parsed->channels =
        json_to_int(required_member(config, "ConvNet", "channels"), "ConvNet: \"channels\"");
    const auto& dilations = required_member(config, "ConvNet", "dilations");
    if (!dilations.is_array())
        throw nlohmann::json::type_error::create(
            302, std::string("type must be array, but is ") + dilations.type_name(), &dilations);
    for (const auto& dilation : dilations)
        parsed->dilations.push_back(json_to_int(dilation, "ConvNet: a dilation"));
    parsed->batchnorm = required_member(config, "ConvNet", "batchnorm").get<bool>();
    parsed->activation =
        activations::parse_activation_config(required_member(config, "ConvNet", "activation"));
    parsed->groups = wavenet::read_groups(config);
    parsed->in_channels = optionalInt(config, "in_channels");
    parsed->out_channels = optionalInt(config, "out_channels");
    return parsed;
}

namespace
{
const ConfigParserRegistrar register_convnet_architecture{"ConvNet", parse_convnet_config};
} // namespace
} // namespace neural::convnet
