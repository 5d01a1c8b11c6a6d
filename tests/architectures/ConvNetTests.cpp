/*
 * Checks the ConvNet architecture, built from JSON documents through the model factory. Its output
 * is compared with a plain loop that walks the same flat weight list. The tests also cover batch
 * normalisation folded into a per-channel scale and offset, the prewarm length, and grouped
 * blocks. Configs and weight counts it cannot build must fail with exact messages, and Process
 * must allocate nothing once Reset has run. Every model comes from build_model_from_json, and
 * tests that inspect blocks downcast the returned DSP to ConvNet.
 */
#include "model_architectures/convnet/ConvNet.h"
#include "model_engine/factory/ModelFactory.h"
#include "tests/architectures/TestArchitecture.h"
#include "tests/support/AllocationGuard.h"
#include "tests/support/ThrownMessage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

namespace
{
using architectures_test::modelDocument;
using architectures_test::randomValues;
using architectures_test::Signal;
using nlohmann::json;
using zorvek::test::thrownMessage;

/** Direct loop over a mono-in, mono-out net of `channels` channels, no batchnorm, Tanh. */
std::vector<double> reference(const std::vector<float>& w,
                              int channels,
                              const std::vector<int>& dilations,
                              const std::vector<double>& x)
{
    // Each block reads weights in this order: a (past tap, current tap) pair for every output and
    // input channel, then one bias per output channel. The head after the last block takes one
    // weight per channel and then its bias. p walks that order, so the reference consumes exactly
    // the layout the model must read.
    const int frames = static_cast<int>(x.size());
    std::vector<std::vector<float>> signal(1, std::vector<float>(x.begin(), x.end()));
    std::size_t p = 0;
    for (std::size_t b = 0; b < dilations.size(); ++b)
    {
        const int in = static_cast<int>(signal.size());
        // Entry o*in+c holds the taps from input channel c to output channel o. in is 1 for the
        // first block and the channel count after it.
        std::vector<std::vector<float>> weight(static_cast<std::size_t>(channels * in),
                                               std::vector<float>(2));
        for (auto& pair : weight)
        {
            pair[0] = w[p++];
            pair[1] = w[p++];
        }
        std::vector<std::vector<float>> next(static_cast<std::size_t>(channels),
                                             std::vector<float>(static_cast<std::size_t>(frames)));
        for (int o = 0; o < channels; ++o)
        {
            const float bias = w[p + static_cast<std::size_t>(o)];
            for (int t = 0; t < frames; ++t)
            {
                float sum = bias;
                for (int c = 0; c < in; ++c)
                {
                    const auto& pair = weight[static_cast<std::size_t>(o * in + c)];
                    // Frames before the start count as zero: the past tap is skipped while t minus
                    // the dilation is negative. A model reset without prewarm must match that.
                    const int past = t - dilations[b];
                    sum +=
                        pair[1] * signal[static_cast<std::size_t>(c)][static_cast<std::size_t>(t)];
                    if (past >= 0)
                        sum +=
                            pair[0]
                            * signal[static_cast<std::size_t>(c)][static_cast<std::size_t>(past)];
                }
                // Every block applies Tanh, while the head at the end stays linear.
                next[static_cast<std::size_t>(o)][static_cast<std::size_t>(t)] = std::tanh(sum);
            }
        }
        // Skip the biases just read, so p lands on the next block's first pair.
        p += static_cast<std::size_t>(channels);
        signal = next;
    }
    std::vector<double> y(static_cast<std::size_t>(frames));
    for (int t = 0; t < frames; ++t)
    {
        // The head bias sits after the channel weights, at p + channels.
        float sum = w[p + static_cast<std::size_t>(channels)];
        for (int c = 0; c < channels; ++c)
            sum += w[p + static_cast<std::size_t>(c)]
                   * signal[static_cast<std::size_t>(c)][static_cast<std::size_t>(t)];
        y[static_cast<std::size_t>(t)] = sum;
    }
    return y;
}

const json basicConfig{
    {"channels", 3}, {"dilations", {1, 2, 4}}, {"batchnorm", false}, {"activation", "Tanh"}};
// 55 weights in all. The first block maps 1 channel to 3 (6 taps + 3 biases = 9), and the two
// later blocks map 3 to 3 (18 + 3 = 21 each). The head takes 3 weights and a bias.
constexpr std::size_t basicWeightCount = (3 * 1 * 2 + 3) + 2 * (3 * 3 * 2 + 3) + 3 + 1;

TEST(ConvNet, MatchesADirectLoopForAnyBlockSplitIncludingOversizeBlocks)
{
    const auto weights = randomValues(basicWeightCount, 3, 0.7f);
    std::vector<double> x(300);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = std::sin(0.05 * static_cast<double>(i * i % 97));
    const auto expected = reference(weights, 3, {1, 2, 4}, x);

    // Each split must give the unbroken reference: 64 (the size given to Reset), 1, 7 (which does
    // not divide 300) and 200 (longer than the Reset size).
    for (int block : {64, 1, 7, 200})
    {
        auto model = neural::build_model_from_json(modelDocument("ConvNet", basicConfig, weights));
        // Without prewarm the history stays zero after Reset, matching the past taps the reference
        // skips.
        model->SetPrewarmOnReset(false);
        model->Reset(48000.0, 64);
        const auto y = architectures_test::processInBlocks(*model, x, block);
        for (std::size_t i = 0; i < x.size(); ++i)
            ASSERT_NEAR(y[i], expected[i], 1e-5) << "block " << block << " at " << i;
    }
}

TEST(ConvNet, FoldsBatchNormalisationIntoScaleAndOffset)
{
    // Conv: W0 = 0, W1 = 1; mean 1, var 3, weight 2, bias 0.5, eps 1 -> y = x - 0.5; head 1, 0.
    const std::vector<float> weights{0.0f, 1.0f, 1.0f, 3.0f, 2.0f, 0.5f, 1.0f, 1.0f, 0.0f};
    // Scale = 2 / sqrt(3 + 1) = 1 and offset = 0.5 − 1 × 1 = −0.5. An input of 2 then gives 2 −
    // 0.5 = 1.5 through ReLU and the unit head.
    auto model = neural::build_model_from_json(modelDocument(
        "ConvNet",
        {{"channels", 1}, {"dilations", {1}}, {"batchnorm", true}, {"activation", "ReLU"}},
        weights));
    const auto* convnet = dynamic_cast<neural::convnet::ConvNet*>(model.get());
    ASSERT_NE(convnet, nullptr);
    EXPECT_FLOAT_EQ(convnet->Blocks()[0].batchnorm_scale(0), 1.0f);
    EXPECT_FLOAT_EQ(convnet->Blocks()[0].batchnorm_offset(0), -0.5f);
    // With batchnorm on, the convolution reads no bias of its own, so the weight list goes
    // straight from the taps to the normalisation values.
    EXPECT_FALSE(convnet->Blocks()[0].conv.HasBias());
    model->Reset(48000.0, 4);
    Signal in(1, 2, 2.0);
    Signal out(1, 2);
    model->Process(in.get(), out.get(), 2);
    // With the past tap at zero, every frame gives the same 1.5.
    EXPECT_DOUBLE_EQ(out.data[0][1], 1.5);
}

TEST(ConvNet, PrewarmsOverTheWholeLookBack)
{
    auto model = neural::build_model_from_json(
        modelDocument("ConvNet", basicConfig, randomValues(basicWeightCount, 1, 0.7f)));
    // For dilations 1, 2 and 4 the expected prewarm is 8, one more than their sum of 7, while
    // receptive_field is 4, the largest dilation. A dynamic_cast to a reference throws
    // std::bad_cast if the model is not a Buffer.
    EXPECT_EQ(model->PrewarmSampleCount(), 8);
    EXPECT_EQ(dynamic_cast<neural::Buffer&>(*model).receptive_field, 4);
}

TEST(ConvNet, GroupedBlocksMapInputsToChannels)
{
    // Block 0: 2 -> 8 (groups 2: 4 x 1 x 2 per group), blocks 1: 8 -> 8 (4 x 4 x 2 per group).
    const std::size_t count = (2 * 4 * 1 * 2 + 8) + (2 * 4 * 4 * 2 + 8) + 8 + 1;
    // 105 weights: 24 for block 0, 72 for block 1 and 9 for the head. Two groups halve the taps of
    // an ungrouped block, for example 64 instead of 8 × 8 × 2 = 128 for the 8 → 8 block.
    auto model = neural::build_model_from_json(modelDocument("ConvNet",
                                                             {{"channels", 8},
                                                              {"dilations", {1, 2}},
                                                              {"batchnorm", false},
                                                              {"activation", "ReLU"},
                                                              {"groups", 2},
                                                              {"in_channels", 2}},
                                                             randomValues(count, 4, 0.7f)));
    const auto& blocks = dynamic_cast<neural::convnet::ConvNet&>(*model).Blocks();
    // After the first block the input width is the channel count, 8, not in_channels.
    EXPECT_EQ(blocks[0].conv.GetInChannels(), 2);
    EXPECT_EQ(blocks[1].conv.GetInChannels(), 8);
    EXPECT_EQ(blocks[1].conv.GetNumGroups(), 2);
}

TEST(ConvNet, RefusesWhatItCannotBuild)
{
    struct Row
    {
        json config;
        std::size_t weights;
        const char* message;
    };
    // with and without copy basicConfig, so each row changes a single key of an otherwise valid
    // config.
    auto with = [](const char* key, json value) {
        json config = basicConfig;
        config[key] = std::move(value);
        return config;
    };
    auto without = [](const char* key) {
        json config = basicConfig;
        config.erase(key);
        return config;
    };
    // Rows with 0 weights must fail on the config itself, before the weights are counted. The
    // first two rows keep the config valid and miss the 55 weights by one in each direction.
    const Row rows[] = {
        {basicConfig,
         basicWeightCount + 1,
         "Didn't touch all the weights when initializing ConvNet"},
        {basicConfig,
         basicWeightCount - 1,
         "ConvNet: the weight list holds 54 values, but the model needs 55"},
        {with("in_channels", 0), basicWeightCount, "Channel counts must be positive"},
        {with("out_channels", -1), basicWeightCount, "Channel counts must be positive"},
        {with("dilations", json::array()), 0, "ConvNet: \"dilations\" must not be empty"},
        {with("channels", 0), 0, "ConvNet: \"channels\" (0) must be at least 1"},
        {with("groups", 2), 0, "in_channels (1) must be divisible by numGroups (2)"},
        {with("groups", 0), 0, "groups (0) must be at least 1"},
        {with("dilations", {1, -1}), 0, "dilation (-1) must not be negative"},
        {with("channels", 1e20), 0, "ConvNet: \"channels\" is out of range"},
        {without("activation"), 0, "ConvNet: config is missing \"activation\""},
        {with("activation", "Swish"), 0, "Unknown activation type: Swish"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(thrownMessage<std::runtime_error>([&] {
                      neural::build_model_from_json(
                          modelDocument("ConvNet", row.config, randomValues(row.weights, 2, 0.7f)));
                  }),
                  row.message)
            << row.config.dump();
    // Wrong JSON types surface as nlohmann's own type_error rather than runtime_error, so they are
    // checked separately, with empty weight lists.
    const std::pair<json, const char*> typeErrors[] = {
        {with("dilations", 4), "[json.exception.type_error.302] type must be array, but is number"},
        {with("batchnorm", 1),
         "[json.exception.type_error.302] type must be boolean, but is number"},
        {with("channels", "many"),
         "[json.exception.type_error.302] type must be number, but is string"},
    };
    for (const auto& [config, message] : typeErrors)
        EXPECT_EQ(thrownMessage<json::type_error>(
                      [&] { neural::build_model_from_json(modelDocument("ConvNet", config, {})); }),
                  message)
            << config.dump();
}

TEST(ConvNet, ProcessAllocatesNothingAndIgnoresEmptyBlocks)
{
    auto model = neural::build_model_from_json(
        modelDocument("ConvNet", basicConfig, randomValues(basicWeightCount, 8, 0.7f)));
    model->Reset(48000.0, 128);
    Signal in(1, 128, 0.25);
    Signal out(1, 128, 7.0);
    // A zero-frame call must leave the output untouched, so the 7.0 it was filled with remains.
    model->Process(in.get(), out.get(), 0);
    EXPECT_EQ(out.data[0][0], 7.0);
    // The guard counts heap allocations from here on, so only the Process calls below are
    // measured.
    zorvek::test::AllocationGuard guard;
    for (int i = 0; i < 50; ++i) // enough blocks to rewind the input history
        model->Process(in.get(), out.get(), 128);
    EXPECT_EQ(guard.allocations(), 0u);
}
} // namespace
