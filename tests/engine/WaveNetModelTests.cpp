// The WaveNet model: weight count, head_scale, construction checks, prewarm, block splitting and
// real-time behaviour.

#include "model_engine/wavenet/WaveNet.h"
#include "tests/engine/WaveNetTestHelpers.h"
#include "tests/support/AllocationGuard.h"
#include "tests/support/RowName.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

namespace
{
using namespace wavenet_test;

// One array: input 1, condition 1, channels 2, one layer (kernel 3), layer1x1, head_size 1.
// 2 + (12 + 2) + 2 + (4 + 2) + (2 + 1) + 1 = 28 weights.
json small_config()
{
    // The config's head_scale is 3.0, but LastWeightIsTheOutputScale expects GetHeadScale() to
    // return the last weight. So the weights, not this field, decide the scale the model reports.
    return json::parse(R"({"layers": [{"input_size": 1, "condition_size": 1, "channels": 2,
        "bottleneck": 2, "dilations": [1], "kernel_size": 3, "activation": "Tanh",
        "layer1x1": {"active": true, "groups": 1},
        "head": {"out_channels": 1, "kernel_size": 1, "bias": true}}], "head_scale": 3.0})");
}

// Gives a repeatable, non-constant weight vector of any length, bounded to ±0.3, so the tests need
// no random seed.
std::vector<float> ramp(std::size_t count)
{
    std::vector<float> weights(count);
    for (std::size_t i = 0; i < count; ++i)
        weights[i] = 0.3f * std::sin(1.7f * static_cast<float>(i) + 0.4f);
    return weights;
}

// Turns construction into a string so tests can compare exact error texts; the literal "accepted"
// stands for a model that was built without throwing.
std::string build_error(const json& config, std::vector<float> weights)
{
    try
    {
        build_wavenet({{"config", config}, {"weights", weights}, {"sample_rate", 48000}});
    }
    catch (const std::exception& e)
    {
        return e.what();
    }
    return "accepted";
}

// Each channel gets its own slow component (0.05·(c+1)) plus a shared 0.71 component, so no two
// channels are equal; every sample is at most 0.8 in size, and t = 0 gives 0.
Signal sine(int channels, int frames)
{
    Signal signal(channels, frames);
    for (int c = 0; c < channels; ++c)
        for (int t = 0; t < frames; ++t)
            signal.data[static_cast<std::size_t>(c)][static_cast<std::size_t>(t)] =
                0.6 * std::sin(0.05 * (c + 1) * t) + 0.2 * std::sin(0.71 * t);
    return signal;
}

// Only the channel counts are compared; b must have at least as many frames as a, because a's
// frame count drives the loop. The first mismatch stops the test.
void expect_near(const Signal& a, const Signal& b, double tolerance)
{
    ASSERT_EQ(a.data.size(), b.data.size());
    for (std::size_t c = 0; c < a.data.size(); ++c)
        for (std::size_t t = 0; t < a.data[c].size(); ++t)
            ASSERT_NEAR(a.data[c][t], b.data[c][t], tolerance) << "channel " << c << " frame " << t;
}

TEST(WaveNetModel, RequiresTheExactWeightCount)
{
    // Too few weights (27) and too many (29) give different messages; only exactly 28 builds.
    EXPECT_EQ(build_error(small_config(), ramp(27)),
              "Weight mismatch: provided 27 weights, but the model expects more.");
    EXPECT_EQ(build_error(small_config(), ramp(29)),
              "Weight mismatch: assigned 28 weights, but 29 were provided.");
    EXPECT_EQ(build_error(small_config(), ramp(28)), "accepted");
    // An empty vector takes the too-few path, with a count of 0.
    EXPECT_EQ(build_error(small_config(), {}),
              "Weight mismatch: provided 0 weights, but the model expects more.");
}

// The two models differ only in the last weight, so if that weight is a plain output gain, every
// output sample of the second is −2.5 times that of the first.
TEST(WaveNetModel, LastWeightIsTheOutputScale)
{
    auto weights = ramp(28);
    weights.back() = 1.0f;
    auto unit = build_wavenet({{"config", small_config()}, {"weights", weights}});
    weights.back() = -2.5f;
    auto scaled = build_wavenet({{"config", small_config()}, {"weights", weights}});
    const auto input = sine(1, 100);
    for (auto* model : {unit.get(), scaled.get()})
        model->Reset(48000.0, 100);
    const auto one = run_blocks(*unit, input, {100});
    const auto other = run_blocks(*scaled, input, {100});
    for (int t = 0; t < 100; ++t)
        ASSERT_NEAR(other.data[0][static_cast<std::size_t>(t)],
                    -2.5 * one.data[0][static_cast<std::size_t>(t)],
                    1e-6);
    // A reference dynamic_cast throws std::bad_cast if the factory returned something other than a
    // WaveNet.
    EXPECT_FLOAT_EQ(dynamic_cast<neural::wavenet::WaveNet&>(*scaled).GetHeadScale(), -2.5f);
}

// With kernel 3 and dilations 1, 2, 4, 8 the layers reach back (3−1)·(1+2+4+8) = 30 samples, plus
// the current one, giving 31. The later head (kernel 3, dilation 2) adds (3−1)·2 = 4, and the
// post-stack head (kernels 3 and 1) adds 2.
TEST(WaveNetModel, PrewarmSampleCount)
{
    auto config = small_config();
    config["layers"][0]["dilations"] = {1, 2, 4, 8};
    // Finds the weight count by trying lengths from 1 upward until one is accepted. This relies on
    // every other length being refused, and it never ends if no length builds.
    auto weights = [](const json& c) {
        for (std::size_t n = 1;; ++n)
            if (build_error(c, ramp(n)) == "accepted")
                return ramp(n);
    };
    EXPECT_EQ(
        build_wavenet({{"config", config}, {"weights", weights(config)}})->PrewarmSampleCount(),
        31);
    config["layers"][0]["head"]["kernel_size"] = 3;
    config["layers"][0]["head"]["head_dilation"] = 2;
    config["head"] = {
        {"channels", 2}, {"out_channels", 1}, {"kernel_sizes", {3, 1}}, {"activation", "Tanh"}};
    EXPECT_EQ(
        build_wavenet({{"config", config}, {"weights", weights(config)}})->PrewarmSampleCount(),
        31 + 4 + 2);
}

struct ShapeRow
{
    const char* name;
    std::function<void(json&)> edit;
    std::string message;
};

TEST(WaveNetModel, RefusesShapesThatDoNotFit)
{
    const auto second_array = [](json& c) {
        auto array = c["layers"][0];
        array["input_size"] = 2;
        c["layers"].push_back(array);
    };
    // Each row passes 2000 weights, far more than needed; the expected texts show that each shape
    // error is reported before any weight-count error.
    const ShapeRow rows[] = {
        {"bottleneck_without_layer1x1",
         [](json& c) {
             c["layers"][0]["channels"] = 16;
             c["layers"][0]["bottleneck"] = 8;
             c["layers"][0]["layer1x1"]["active"] = false;
         },
         "When layer1x1.active is false, bottleneck (8) must equal channels (16)"},
        {"head1x1_film_without_head1x1",
         [](json& c) { c["layers"][0]["head1x1_post_film"] = json::object(); },
         "Do not use post-head 1x1 FiLM if there is no head 1x1"},
        {"gated_without_channels",
         [](json& c) {
             // A zero bottleneck leaves the gating stage with no input channels.
             c["layers"][0]["bottleneck"] = 0;
             c["layers"][0]["gating_mode"] = "gated";
         },
         "GatingActivation: number of input channels must be positive"},
        {"array_channels_after_head",
         [&](json& c) {
             second_array(c);
             c["layers"][1]["channels"] = 3;
             c["layers"][1]["bottleneck"] = 3;
         },
         "channels of layer 1 (3) doesn't match head_size of preceding layer (1!\n"},
        {"first_input_size",
         [](json& c) { c["layers"][0]["input_size"] = 2; },
         "WaveNet: layer array 0 input_size (2) must equal in_channels (1)"},
        {"condition_without_dsp",
         [](json& c) { c["layers"][0]["condition_size"] = 2; },
         "WaveNet: layer array 0 condition_size (2) must equal in_channels (1) without a condition "
         "DSP"},
        {"group_divisibility",
         [](json& c) {
             c["layers"][0]["channels"] = 3;
             c["layers"][0]["bottleneck"] = 3;
             c["layers"][0]["groups_input"] = 2;
         },
         "in_channels (3) must be divisible by numGroups (2)"},
    };
    for (const auto& row : rows)
    {
        // A fresh config for every row keeps one row's edits out of the next.
        auto config = small_config();
        row.edit(config);
        EXPECT_EQ(build_error(config, ramp(2000)), row.message) << row.name;
    }
}

TEST(WaveNetModel, RefusesAConditionModelThatDoesNotFit)
{
    // The nested condition document is built through the factory, so the architecture has to be
    // registered first.
    ensure_wavenet_registered();
    auto condition_config = small_config();
    condition_config["layers"][0]["head"]["out_channels"] = 2;
    json condition = {{"version", "0.5.4"},
                      {"architecture", "WaveNet"},
                      {"config", condition_config},
                      {"weights", ramp(31)},
                      {"sample_rate", 48000}};
    auto config = small_config();
    config["condition_dsp"] = condition;
    EXPECT_EQ(build_error(config, ramp(28)),
              "condition_size of layer 0 (1) doesn't match output channels of condition DSP (2!\n");

    condition_config["in_channels"] = 2;
    condition_config["layers"][0]["input_size"] = 2;
    condition_config["layers"][0]["condition_size"] = 2;
    condition["config"] = condition_config;
    condition["weights"] = ramp(35);
    config["condition_dsp"] = condition;
    config["layers"][0]["condition_size"] = 2;
    EXPECT_EQ(build_error(config, ramp(30)),
              "input channels of WaveNet (1) don't match input channels of condition DSP (2!\n");
}

class WaveNetFixtureModel : public testing::TestWithParam<const char*>
{
protected:
    std::unique_ptr<neural::DSP> build()
    {
        return build_wavenet(load_fixture(GetParam()).at("document"));
    }
};

// After Reset with prewarm the model continues exactly as one that was fed silence, both on the
// first (full) prewarm and on later ones (history snapshots).
TEST_P(WaveNetFixtureModel, PrewarmEqualsProcessedSilence)
{
    auto warmed = build();
    warmed->Reset(48000.0, 48);
    auto cold = build();
    cold->SetPrewarmOnReset(false);
    cold->Reset(48000.0, 48);
    // Feeds the cold model PrewarmSampleCount() + 5 frames of silence, in blocks of 48, so its
    // history covers the full prewarm span.
    Signal silence(cold->in_channels, cold->PrewarmSampleCount() + 5);
    run_blocks(*cold, silence, {48});

    const auto input = sine(warmed->in_channels, 200);
    const auto expected = run_blocks(*cold, input, {48});
    expect_near(run_blocks(*warmed, input, {48}), expected, 1e-6);

    // A second Reset must restore the state left by silence, not carry on from the 200 frames just
    // processed.
    warmed->Reset(48000.0, 48);
    expect_near(run_blocks(*warmed, input, {48}), expected, 1e-6);
}

TEST_P(WaveNetFixtureModel, BlockSplittingDoesNotChangeTheOutput)
{
    auto whole = build();
    auto split = build();
    for (auto* model : {whole.get(), split.get()})
    {
        model->SetPrewarmOnReset(false);
        model->Reset(48000.0, 96);
    }
    const auto input = sine(whole->in_channels, 500);
    // The split sizes add up to 214 per cycle, so 500 frames take two full cycles; the remaining
    // 72 frames become 1 and then min(96, 71) = 71. No size goes above the 96 passed to Reset.
    expect_near(run_blocks(*split, input, {1, 96, 5, 33, 2, 64, 13}),
                run_blocks(*whole, input, {96}),
                1e-6);
}

TEST_P(WaveNetFixtureModel, ProcessDoesNotAllocate)
{
    auto model = build();
    model->Reset(48000.0, 64);
    auto input = sine(model->in_channels, 64);
    Signal output(model->out_channels, 64);
    // The guard is created after Reset and after the buffers exist, so it counts only Process.
    // Process is called with the block sizes 1 and 17, with an empty block (0) and with the full
    // 64.
    zorvek::test::AllocationGuard guard;
    for (const int n : {64, 1, 17, 0, 64})
        model->Process(input.pointers.data(), output.pointers.data(), n);
    EXPECT_EQ(guard.allocations(), 0u);
}

// rowName turns each fixture string into the suffix of the test name.
INSTANTIATE_TEST_SUITE_P(Fixtures,
                         WaveNetFixtureModel,
                         testing::Values("plain",
                                         "gated",
                                         "blended",
                                         "grouped",
                                         "depthwise",
                                         "film",
                                         "condition_dsp",
                                         "post_stack_head"),
                         zorvek::test::rowName);
} // namespace
