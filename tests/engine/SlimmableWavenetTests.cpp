// The slimmable WaveNet: allowed widths, slicing, and the hand-over of a narrower model to the
// thread that processes.

#include "model_engine/wavenet/SlimmableWavenet.h"
#include "tests/engine/WaveNetTestHelpers.h"
#include "tests/support/AllocationGuard.h"
#include "tests/support/ThrownMessage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <thread>

namespace
{
using zorvek::test::thrownMessage;
using namespace wavenet_test;
using neural::slimmable_wavenet::SlimmableWavenet;
using neural::slimmable_wavenet::SlimmableWavenetConfig;

// Builds one layer array with two layers (dilations 1 and 2), kernel size 2 and the legacy head
// keys. "slimmable" is added only when the argument is non-null, so nullptr gives a plain array
// with the same weight count.
json slimmable_array(int input_size, int channels, int head_size, json slimmable)
{
    json array = {{"input_size", input_size},
                  {"condition_size", 1},
                  {"channels", channels},
                  {"dilations", {1, 2}},
                  {"kernel_size", 2},
                  {"activation", "Tanh"},
                  {"head_size", head_size},
                  {"head_bias", true}};
    if (!slimmable.is_null())
        array["slimmable"] = slimmable;
    return array;
}

// Without an allowed list, "kwargs" is left out and the model uses its default widths. For 4
// channels these give ratios 0.25, 0.5 and 0.75, as the first test shows.
json uniform(json allowed = nullptr)
{
    json slimmable = {{"method", "slice_channels_uniform"}};
    if (!allowed.is_null())
        slimmable["kwargs"] = {{"allowed_channels", allowed}};
    return slimmable;
}

/** A document's weight count: the smallest list the model accepts. */
std::size_t weight_count(const json& config)
{
    // Tries n = 1, 2, 3, ... until Create accepts, relying on Create throwing runtime_error for
    // every other count. The loop has no upper limit. The count comes from the plain WaveNet
    // parser and is reused for the slimmable model of the same shape.
    for (std::size_t n = 1;; ++n)
    {
        try
        {
            neural::wavenet::parse_wavenet_config(config, 48000.0)
                ->Create(std::vector<float>(n, 0.0f), 48000.0);
            return n;
        }
        catch (const std::runtime_error&)
        {}
    }
}

std::vector<float> random_weights(std::size_t count, unsigned seed)
{
    // A fixed seed makes every run draw the same weights. The standard deviation 0.4 keeps
    // activations away from saturation.
    std::mt19937 generator(seed);
    std::normal_distribution<float> normal(0.0f, 0.4f);
    std::vector<float> weights(count);
    for (auto& w : weights)
        w = normal(generator);
    return weights;
}

std::unique_ptr<neural::DSP> create(const json& config, std::vector<float> weights)
{
    // The WaveNet parser must be registered before SlimmableWavenetConfig is built.
    ensure_wavenet_registered();
    return SlimmableWavenetConfig(config, 48000.0).Create(std::move(weights), 48000.0);
}

SlimmableWavenet& as_slimmable(neural::DSP& model)
{
    // A reference dynamic_cast throws std::bad_cast if the model is not a SlimmableWavenet.
    return dynamic_cast<SlimmableWavenet&>(model);
}

Signal test_signal(int frames)
{
    // One channel of a fixed mix of two sinusoids, so repeated runs see identical input.
    Signal signal(1, frames);
    for (int t = 0; t < frames; ++t)
        signal.data[0][static_cast<std::size_t>(t)] =
            0.5 * std::sin(0.21 * t) + 0.1 * std::cos(1.3 * t);
    return signal;
}

// Returns the exception text, or "accepted" when Create succeeds, so table rows compare a single
// string.
std::string refusal(const json& config, std::vector<float> weights)
{
    try
    {
        create(config, std::move(weights));
    }
    catch (const std::exception& e)
    {
        return e.what();
    }
    return "accepted";
}

TEST(SlimmableWavenet, DefaultListRatiosAndSelection)
{
    json config = {{"layers", {slimmable_array(1, 4, 1, uniform())}}, {"head_scale", 1.0}};
    auto model = create(config, random_weights(weight_count(config), 1));
    auto& slim = as_slimmable(*model);
    EXPECT_EQ(slim.WidthRatios(), (std::vector<double>{0.25, 0.5, 0.75}));
    EXPECT_EQ(slim.ActiveWidths(), (std::vector<int>{4}));

    model->Reset(48000.0, 16);
    Signal block = test_signal(16);
    // SelectWidth only stages the change. The model keeps width 4 until the next Process; after
    // it, the request of 0.3 gives width 2 of 4.
    slim.SelectWidth(0.3);
    // Pending until Process picks it up.
    EXPECT_EQ(slim.ActiveWidths(), (std::vector<int>{4}));
    model->Process(block.pointers.data(), block.pointers.data(), 16);
    EXPECT_EQ(slim.ActiveWidths(), (std::vector<int>{2}));

    slim.SelectWidth(1.0);
    model->Process(block.pointers.data(), block.pointers.data(), 16);
    EXPECT_EQ(slim.ActiveWidths(), (std::vector<int>{4}));
    // Out-of-range ratios are clamped.
    slim.SelectWidth(-3.0);
    model->Process(block.pointers.data(), block.pointers.data(), 16);
    EXPECT_EQ(slim.ActiveWidths(), (std::vector<int>{1}));
    // The NaN request is replaced by 7.0 before any Process, so only the last selection counts.
    // 7.0 is clamped to the full width 4.
    slim.SelectWidth(std::nan(""));
    slim.SelectWidth(7.0);
    model->Process(block.pointers.data(), block.pointers.data(), 16);
    EXPECT_EQ(slim.ActiveWidths(), (std::vector<int>{4}));
}

TEST(SlimmableWavenet, RatiosOfSeveralArraysAreMergedOnce)
{
    // The first array allows {2, 4} of 4 channels and the second {4, 8} of 8. Both yield ratio
    // 0.5, which is listed once, and the full ratio 1.0 is not listed.
    json config = {
        {"layers",
         {slimmable_array(1, 4, 8, uniform({2, 4})), slimmable_array(4, 8, 1, uniform({4, 8}))}},
        {"head_scale", 1.0}};
    auto model = create(config, random_weights(weight_count(config), 2));
    EXPECT_EQ(as_slimmable(*model).WidthRatios(), (std::vector<double>{0.5}));
}

TEST(SlimmableWavenet, RefusesInvalidDocuments)
{
    const auto one_array = [](json slimmable, int channels = 4) {
        return json{{"layers", {slimmable_array(1, channels, 1, slimmable)}}, {"head_scale", 1.0}};
    };
    // All rows share the weight count of the non-slimmable shape, so each config differs only in
    // its slimmable settings.
    const auto weights = random_weights(weight_count(one_array(nullptr)), 3);
    struct Row
    {
        json config;
        std::string message;
    };
    // {2, 2, 4} gets the same message as {4, 2, 4}, so entries must be strictly ascending. {2, 3}
    // fails because 3 is not the array's 4 channels. An empty "slimmable" object reports an empty
    // method name.
    const Row rows[] = {
        {one_array(uniform({4, 2, 4})),
         "SlimmableWavenet: allowed_channels must be sorted ascending"},
        {one_array(uniform({2, 2, 4})),
         "SlimmableWavenet: allowed_channels must be sorted ascending"},
        {one_array(uniform({2, 3})),
         "SlimmableWavenet: last allowed_channels entry must equal the full channel count for that "
         "array"},
        {one_array(uniform(json::array())),
         "SlimmableWavenet: at least one layer array must have allowed_channels"},
        {one_array(uniform({0, 4})), "SlimmableWavenet: allowed_channels entries must be >= 1"},
        {one_array(uniform({-2, 4})), "SlimmableWavenet: allowed_channels entries must be >= 1"},
        {one_array({{"method", "other"}}),
         "SlimmableWavenet: unsupported slimmable method 'other'"},
        {one_array(json::object()), "SlimmableWavenet: unsupported slimmable method ''"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(refusal(row.config, weights), row.message) << row.config.dump();

    auto with_head = one_array(uniform());
    with_head["head"] = {
        {"channels", 1}, {"out_channels", 1}, {"kernel_sizes", {1}}, {"activation", "Tanh"}};
    // The post-stack head needs two more weights than the plain shape, so the head itself is what
    // gets refused.
    EXPECT_EQ(refusal(with_head, random_weights(weights.size() + 2, 3)),
              "SlimmableWavenet: post-stack head is not supported");
    // One weight more than the shape needs yields the mismatch message, which quotes both counts.
    EXPECT_EQ(refusal(one_array(uniform()), random_weights(weights.size() + 1, 3)),
              "Weight mismatch: assigned " + std::to_string(weights.size()) + " weights, but "
                  + std::to_string(weights.size() + 1) + " were provided.");
}

TEST(SlimmableWavenet, UnsliceableShapesAreRefusedOnlyWhenNarrowed)
{
    json array = slimmable_array(1, 4, 1, uniform({2, 4}));
    array.erase("head_size");
    array.erase("head_bias");
    // A head object with kernel_size 2 replaces the legacy keys. Building and selecting full width
    // succeed; only narrowing slices the head and throws.
    array["head"] = {{"out_channels", 1}, {"kernel_size", 2}, {"bias", true}};
    json config = {{"layers", {array}}, {"head_scale", 1.0}};
    auto model = create(config, random_weights(weight_count(config), 4));
    auto& slim = as_slimmable(*model);
    EXPECT_NO_THROW(slim.SelectWidth(1.0));
    // This refusal is thrown by SelectWidth itself, not at the next Process, and the widths stay
    // at 4.
    EXPECT_EQ(thrownMessage<std::runtime_error>([&] { slim.SelectWidth(0.0); }),
              "SlimmableWavenet: head rechannel kernel_size must be 1 (slimming with head "
              "kernel_size > 1 is not implemented)");
    EXPECT_EQ(slim.ActiveWidths(), (std::vector<int>{4}));
}

// Weights that reach the dropped channels are zeroed (rows and biases that produce them, and the
// columns that read them; tanh(0) = 0), so the full network computes exactly what the narrowed
// one computes. The narrowed model must match it if the slices keep the right entries in the right
// places. Which entries survive is learnt by slicing a list of their own indices.
TEST(SlimmableWavenet, NarrowedModelMatchesFullModelWhoseExtraChannelsAreSilent)
{
    json first = slimmable_array(1, 4, 3, uniform({2, 4}));
    first["bottleneck"] = 4;
    first["kernel_sizes"] = {2, 3};
    first.erase("kernel_size");
    first["head1x1"] = {{"active", true}, {"out_channels", 3}, {"groups", 1}};
    first["conv_post_film"] = {{"shift", false}};
    first["activation_post_film"] = {{"shift", false}};
    json second = slimmable_array(4, 3, 1, uniform({2, 3}));
    second["layer1x1"] = {{"active", true}, {"groups", 1}};
    json config = {{"layers", {first, second}}, {"head_scale", 1.0}};
    // SelectWidth(0.0) picks the smallest allowed entry of each array: 2 of {2, 4} and 2 of {2,
    // 3}.
    const std::vector<int> narrow{2, 2};

    const auto count = weight_count(config);
    // Each weight holds its own index. A float holds every integer up to 2^24 exactly, so
    // SlicedWeights returns the surviving indices unaltered.
    std::vector<float> indices(count);
    for (std::size_t i = 0; i < count; ++i)
        indices[i] = static_cast<float>(i);
    const auto survivors = as_slimmable(*create(config, indices)).SlicedWeights(narrow);
    // At least one weight must be dropped, or the comparison below could not tell the two models
    // apart.
    ASSERT_LT(survivors.size(), count);

    const auto dense = random_weights(count, 5);
    // Survivors keep their random value; every other weight is zero, so the full model's extra
    // channels contribute nothing.
    std::vector<float> masked(count, 0.0f);
    for (const float index : survivors)
        masked[static_cast<std::size_t>(index)] = dense[static_cast<std::size_t>(index)];

    auto full = build_wavenet({{"config", config}, {"weights", masked}, {"sample_rate", 48000}});
    auto slimmable = create(config, masked);
    as_slimmable(*slimmable).SelectWidth(0.0);
    const auto input = test_signal(300);
    for (auto* model : {full.get(), slimmable.get()})
    {
        // Both models get identical reset settings with prewarm off, so their outputs compare
        // frame by frame from the first block.
        model->SetPrewarmOnReset(false);
        model->Reset(48000.0, 32);
    }
    const auto expected = run_blocks(*full, input, {32});
    const auto actual = run_blocks(*slimmable, input, {32});
    ASSERT_EQ(as_slimmable(*slimmable).ActiveWidths(), narrow);
    double peak = 0.0;
    for (int t = 0; t < 300; ++t)
    {
        peak = std::max(peak, std::abs(expected.data[0][static_cast<std::size_t>(t)]));
        // A tolerance of 1e-5 is used because the full model also sums the zeroed terms, so float
        // rounding may differ slightly.
        ASSERT_NEAR(actual.data[0][static_cast<std::size_t>(t)],
                    expected.data[0][static_cast<std::size_t>(t)],
                    1e-5)
            << "frame " << t;
    }
    // A peak above 0.01 shows the output is not near silence, which would make the match
    // meaningless.
    EXPECT_GT(peak, 1e-2);

    // And the narrowed model is the plain WaveNet of the sliced weights.
    auto sliced = as_slimmable(*slimmable).BuildSlimModel(narrow);
    sliced->SetPrewarmOnReset(false);
    sliced->Reset(48000.0, 32);
    const auto plain = run_blocks(*sliced, input, {32});
    // Exact equality shows the slimmable model processes exactly the plain model that
    // BuildSlimModel returns for these widths.
    EXPECT_EQ(plain.data, actual.data);
}
json two_array_config()
{
    // Widths {1, 2, 4} of 4 and {1, 3} of 3. A request of 0.5 selects {2, 3}, as the next test
    // shows.
    json first = slimmable_array(1, 4, 3, uniform({1, 2, 4}));
    json second = slimmable_array(4, 3, 1, uniform({1, 3}));
    return {{"layers", {first, second}}, {"head_scale", 1.0}};
}

// A staged model reaches Process already sized and prewarmed: the swap itself allocates nothing,
// frees nothing, and the output is that of a freshly reset model of those widths.
TEST(SlimmableWavenet, SwapArrivesSizedAndWarm)
{
    const auto config = two_array_config();
    auto model = create(config, random_weights(weight_count(config), 6));
    auto& slim = as_slimmable(*model);
    // Reset comes before SelectWidth, so the staged model can be sized for blocks of 64.
    model->Reset(48000.0, 64);
    slim.SelectWidth(0.5);

    auto reference = slim.BuildSlimModel({2, 3});
    reference->Reset(48000.0, 64);
    auto input = test_signal(64);
    Signal expected(1, 64);
    reference->Process(input.pointers.data(), expected.pointers.data(), 64);

    Signal output(1, 64);
    {
        // The guard counts allocations and frees in its scope. This Process is the first after
        // SelectWidth, so it performs the swap.
        zorvek::test::AllocationGuard guard;
        model->Process(input.pointers.data(), output.pointers.data(), 64);
        EXPECT_EQ(guard.allocations(), 0u);
        EXPECT_EQ(guard.deallocations(), 0u);
    }
    EXPECT_EQ(slim.ActiveWidths(), (std::vector<int>{2, 3}));
    EXPECT_EQ(output.data, expected.data);
    // After the swap the model reports the prewarm count of the narrower model it now runs.
    EXPECT_EQ(model->PrewarmSampleCount(), reference->PrewarmSampleCount());
}

// Going back to the active widths before Process picked the change up keeps the running model.
TEST(SlimmableWavenet, CancelledChangeKeepsTheRunningModel)
{
    const auto config = two_array_config();
    const auto weights = random_weights(weight_count(config), 7);
    auto switched = create(config, weights);
    auto untouched = create(config, weights);
    for (auto* model : {switched.get(), untouched.get()})
        model->Reset(48000.0, 32);
    const auto input = test_signal(256);
    auto first = input;
    Signal a(1, 256);
    Signal b(1, 256);
    for (int start = 0; start < 256; start += 32)
    {
        // At block 96 the switched model requests 0.0 twice and then 1.0, which equals its running
        // widths. The pending change is dropped, so both outputs must match bit for bit.
        if (start == 96)
        {
            as_slimmable(*switched).SelectWidth(0.0);
            as_slimmable(*switched).SelectWidth(0.0);
            as_slimmable(*switched).SelectWidth(1.0);
        }
        auto in = first.at(start);
        auto out_a = a.at(start);
        auto out_b = b.at(start);
        switched->Process(in.data(), out_a.data(), 32);
        untouched->Process(in.data(), out_b.data(), 32);
    }
    EXPECT_EQ(a.data, b.data);
    EXPECT_EQ(as_slimmable(*switched).ActiveWidths(), (std::vector<int>{4, 3}));
}

// Also run under ThreadSanitizer (see tools/wavenet_reference/README.md).
TEST(SlimmableWavenet, ProcessWhileAnotherThreadSwitchesWidths)
{
    const auto config = two_array_config();
    auto model = create(config, random_weights(weight_count(config), 8));
    auto& slim = as_slimmable(*model);
    model->Reset(48000.0, 32);

    std::atomic<bool> done{false};
    // The control thread makes 120 selections, cycling through six ratios, while this thread
    // processes.
    std::thread control([&] {
        const double ratios[] = {0.0, 0.5, 1.0, 0.4, 0.9, 0.1};
        for (int i = 0; i < 120; ++i)
            slim.SelectWidth(ratios[i % 6]);
        done = true;
    });
    auto input = test_signal(32);
    Signal output(1, 32);
    std::size_t allocations = 0;
    std::size_t frees = 0;
    int blocks = 0;
    // Processing continues until control finishes and at least 10 blocks have run, so the check
    // covers blocks even if control ends first.
    while (!done || blocks < 10)
    {
        zorvek::test::AllocationGuard guard;
        model->Process(input.pointers.data(), output.pointers.data(), 32);
        allocations += guard.allocations();
        frees += guard.deallocations();
        ++blocks;
        for (const double v : output.data[0])
            ASSERT_TRUE(std::isfinite(v));
    }
    control.join();
    // Allocation counts are summed over all blocks, so any swap that allocated or freed during
    // Process fails here.
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(frees, 0u);
}

// Reset and SelectWidth on two threads: whatever the interleaving, the model Process meets is
// sized for the last Reset's block.
TEST(SlimmableWavenet, WidthChangeRacingResetNeverPublishesAStaleSize)
{
    const auto config = two_array_config();
    auto model = create(config, random_weights(weight_count(config), 9));
    auto& slim = as_slimmable(*model);
    for (int round = 0; round < 4; ++round)
    {
        // Each round starts at block size 8, then races resets of 16, 32, ..., 512 against width
        // changes cycling through 0, 1/3, 2/3 and 1.
        model->Reset(48000.0, 8);
        std::thread control([&] {
            for (int i = 0; i < 12; ++i)
                slim.SelectWidth((i % 4) / 3.0);
        });
        std::thread owner([&] {
            for (int size = 16; size <= 512; size *= 2)
                model->Reset(48000.0, size);
        });
        control.join();
        owner.join();
        auto input = test_signal(512);
        Signal output(1, 512);
        zorvek::test::AllocationGuard guard;
        model->Process(input.pointers.data(), output.pointers.data(), 512);
        // A 512-frame Process that allocates would mean the published model was sized for an
        // earlier, smaller Reset.
        EXPECT_EQ(guard.allocations(), 0u);
    }
}

// A slimmable WaveNet used as the condition model is sized through SetMaxBufferSize only.
TEST(SlimmableWavenet, WorksAsConditionModel)
{
    // A 4-channel slimmable array allowing {2, 4}, with head size 2 to feed the outer model's two
    // condition inputs.
    json condition_config = {{"layers", {slimmable_array(1, 4, 2, uniform({2, 4}))}},
                             {"head_scale", 1.0}};
    auto condition = create(condition_config, random_weights(weight_count(condition_config), 10));
    auto* condition_slim = &as_slimmable(*condition);

    json outer_array = slimmable_array(1, 2, 1, nullptr);
    outer_array["condition_size"] = 2;
    json outer_config = {{"layers", {outer_array}}, {"head_scale", 1.0}};
    auto parsed = neural::wavenet::parse_wavenet_config(outer_config, 48000.0);
    // rechannel 2, per layer conv 8 + 2, mixin 4, layer1x1 4 + 2, head 2 + 1, head_scale 1.
    const std::size_t count = 2 + 2 * (10 + 4 + 6) + 3 + 1;
    neural::wavenet::WaveNet outer(1,
                                   parsed->layer_array_params,
                                   1.0f,
                                   false,
                                   std::nullopt,
                                   random_weights(count, 11),
                                   std::move(condition),
                                   48000.0);
    // The outer model's prewarm is its condition model's prewarm plus 3.
    EXPECT_EQ(outer.PrewarmSampleCount(), condition_slim->PrewarmSampleCount() + 3);
    outer.Reset(48000.0, 128);
    auto input = test_signal(128);
    Signal output(1, 128);
    outer.Process(input.pointers.data(), output.pointers.data(), 128);
    // The condition model is never Reset directly. The outer Reset sizes it, and the width change
    // takes effect at the next outer Process, leaving width 2.
    condition_slim->SelectWidth(0.0);
    outer.Process(input.pointers.data(), output.pointers.data(), 128);
    EXPECT_EQ(condition_slim->ActiveWidths(), (std::vector<int>{2}));
    for (const double v : output.data[0])
        EXPECT_TRUE(std::isfinite(v));
}
} // namespace
