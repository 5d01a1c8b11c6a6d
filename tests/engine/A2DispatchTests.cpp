/*
 * Tests which WaveNet documents the A2 fast path accepts and how model building dispatches them.
 * A2ShapeTest applies one change to a completed A2 configuration and checks matches_a2_shape at 8
 * and 3 channels. WaveNetDispatch builds whole documents and checks the concrete model class.
 * Further tests cover slimmable methods, parser registration and weight streams that are too short
 * or too long. The documents, weights and is_a2_model come from A2TestDocuments.
 */
#include "model_engine/factory/ModelFactory.h"
#include "model_engine/factory/Registry.h"
#include "model_engine/wavenet/SlimmableWavenet.h"
#include "model_engine/wavenet/WaveNet.h"
#include "model_engine/wavenet/a2/A2FastConfig.h"
#include "model_engine/wavenet/a2/A2Shape.h"
#include "tests/engine/A2TestDocuments.h"
#include "tests/support/RowName.h"
#include "tests/support/ThrownMessage.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace
{
using zorvek::test::thrownMessage;
using namespace a2_test;
using neural::wavenet::a2_fast::matches_a2_shape;

// Every change edits the first layer array of the completed configuration.
json& only_layer(json& config)
{
    return config["layers"][0];
}

struct ShapeCase
{
    const char* name;
    // Applied to a fresh completed configuration before the check.
    std::function<void(json&)> change;
    bool passes;
};

void PrintTo(const ShapeCase& row, std::ostream* os)
{
    *os << row.name;
}

class A2ShapeTest : public ::testing::TestWithParam<ShapeCase>
{};

TEST_P(A2ShapeTest, AcceptsExactlyTheA2Network)
{
    // Each case runs at both 8 and 3 channels, so no verdict can hinge on a single channel count.
    for (const int channels : {8, 3})
    {
        json config = completed_config(channels);
        GetParam().change(config);
        // found is compared only on passing rows, where it must equal the configuration's channel
        // count.
        int found = 0;
        EXPECT_EQ(matches_a2_shape(config, found), GetParam().passes) << channels << " channels";
        if (GetParam().passes)
        {
            EXPECT_EQ(found, channels);
        }
    }
}

// The value is taken by value and moved in, so callers can pass brace-built objects such as
// {{"active", true}}.
void set_layer(json& config, const char* key, json value)
{
    only_layer(config)[key] = std::move(value);
}

INSTANTIATE_TEST_SUITE_P(
    Conditions,
    A2ShapeTest,
    ::testing::Values(
        ShapeCase{"completed_document", [](json&) {}, true},
        ShapeCase{"no_bottleneck", [](json& c) { only_layer(c).erase("bottleneck"); }, false},
        ShapeCase{
            "two_layer_arrays", [](json& c) { c["layers"].push_back(c["layers"][0]); }, false},
        ShapeCase{"post_stack_head", [](json& c) { c["head"] = json::object(); }, false},
        ShapeCase{"no_head_scale", [](json& c) { c.erase("head_scale"); }, false},
        ShapeCase{"head_scale_string", [](json& c) { c["head_scale"] = "0.01"; }, false},
        ShapeCase{"in_channels_two", [](json& c) { c["in_channels"] = 2; }, false},
        ShapeCase{"condition_size_two", [](json& c) { set_layer(c, "condition_size", 2); }, false},
        ShapeCase{"channels_as_float",
                  [](json& c) {
                      // Writes the same count back as a double, so 8 becomes 8.0, and the check
                      // still passes. Unlike channels, a kernel size of 6.0 fails.
                      const int n = only_layer(c)["channels"];
                      set_layer(c, "channels", static_cast<double>(n));
                  },
                  true},
        ShapeCase{
            "kernel_size_as_float", [](json& c) { only_layer(c)["kernel_sizes"][0] = 6.0; }, false},
        ShapeCase{"other_dilation", [](json& c) { only_layer(c)["dilations"][22] = 240; }, false},
        ShapeCase{"activation_strings",
                  [](json& c) {
                      // 23 plain LeakyReLU strings, one per dilation, fail; the A2 shape accepts
                      // only activation objects here.
                      set_layer(c, "activation", json::array());
                      for (int i = 0; i < 23; ++i)
                          only_layer(c)["activation"].push_back("LeakyReLU");
                  },
                  false},
        ShapeCase{"activation_without_slope",
                  [](json& c) {
                      // Removing every negative_slope fails. A slope of 0.01000001 passes and 0.02
                      // fails, so slopes are compared with a small tolerance.
                      for (auto& a : only_layer(c)["activation"])
                          a.erase("negative_slope");
                  },
                  false},
        ShapeCase{"slope_within_tolerance",
                  [](json& c) { only_layer(c)["activation"][5]["negative_slope"] = 0.01000001; },
                  true},
        ShapeCase{"slope_off",
                  [](json& c) { only_layer(c)["activation"][5]["negative_slope"] = 0.02; },
                  false},
        ShapeCase{"gating_none_array",
                  [](json& c) {
                      // gating_mode as 23 "none" entries passes, but the same word as a single
                      // string fails.
                      set_layer(c, "gating_mode", json(std::vector<std::string>(23, "none")));
                  },
                  true},
        ShapeCase{
            "gating_none_string", [](json& c) { set_layer(c, "gating_mode", "none"); }, false},
        ShapeCase{"gated_true", [](json& c) { set_layer(c, "gated", true); }, false},
        ShapeCase{"gated_string", [](json& c) { set_layer(c, "gated", "yes"); }, true},
        ShapeCase{"gated_number", [](json& c) { set_layer(c, "gated", 1); }, true},
        ShapeCase{"secondary_all_null",
                  [](json& c) {
                      // An array of 23 nulls counts as no secondary activation and passes, while a
                      // named one fails.
                      set_layer(c, "secondary_activation", json(std::vector<json>(23, nullptr)));
                  },
                  true},
        ShapeCase{"secondary_named",
                  [](json& c) { set_layer(c, "secondary_activation", "Tanh"); },
                  false},
        ShapeCase{"head1x1_true", [](json& c) { set_layer(c, "head1x1", true); }, true},
        ShapeCase{"head1x1_active",
                  [](json& c) {
                      // head1x1 true and {} both pass, but an object with active true fails.
                      set_layer(c, "head1x1", {{"active", true}});
                  },
                  false},
        ShapeCase{"head1x1_empty", [](json& c) { set_layer(c, "head1x1", json::object()); }, true},
        ShapeCase{"layer1x1_inactive",
                  [](json& c) {
                      // layer1x1 must be active with groups 1: both an inactive object and a
                      // grouped one fail.
                      set_layer(c, "layer1x1", {{"active", false}, {"groups", 1}});
                  },
                  false},
        ShapeCase{"layer1x1_grouped",
                  [](json& c) {
                      // groups 2 fails even with active true.
                      set_layer(c, "layer1x1", {{"active", true}, {"groups", 2}});
                  },
                  false},
        ShapeCase{
            "head_without_bias", [](json& c) { only_layer(c)["head"]["bias"] = false; }, false},
        ShapeCase{
            "head_dilated", [](json& c) { only_layer(c)["head"]["head_dilation"] = 2; }, false},
        ShapeCase{"film_true", [](json& c) { set_layer(c, "conv_pre_film", true); }, false},
        ShapeCase{"film_false", [](json& c) { set_layer(c, "head1x1_post_film", false); }, true},
        ShapeCase{
            "film_null", [](json& c) { set_layer(c, "activation_post_film", nullptr); }, true},
        ShapeCase{"film_inactive",
                  [](json& c) {
                      // A FiLM object whose active is false counts as absent, like false and null,
                      // so the shape still passes.
                      set_layer(c, "layer1x1_post_film", {{"active", false}});
                  },
                  true},
        // The configuration parser reads an object without "active" as an active FiLM.
        ShapeCase{"film_empty_object",
                  [](json& c) { set_layer(c, "input_mixin_pre_film", json::object()); },
                  false},
        ShapeCase{"film_shift_only",
                  [](json& c) {
                      // An object with only shift has no active key, so like the empty object it
                      // counts as an active FiLM and fails.
                      set_layer(c, "conv_post_film", {{"shift", false}});
                  },
                  false},
        ShapeCase{"groups_input", [](json& c) { set_layer(c, "groups_input", 2); }, false},
        ShapeCase{
            "slimmable_empty", [](json& c) { set_layer(c, "slimmable", json::object()); }, false},
        ShapeCase{"legacy_head_keys_ignored",
                  [](json& c) {
                      // head_size and head_bias are ignored by the check, even with these values.
                      set_layer(c, "head_size", 4);
                      set_layer(c, "head_bias", false);
                  },
                  true}),
    zorvek::test::rowName);

TEST(A2ShapeTest, WrongJsonTypesRaiseTheLibraryErrors)
{
    json config = completed_config(8);
    // A string for channels is not converted: the json library's type_error propagates out of
    // matches_a2_shape instead of a false result.
    set_layer(config, "channels", "8");
    int channels = 0;
    EXPECT_THROW(matches_a2_shape(config, channels), nlohmann::json::type_error);
    config = completed_config(8);
    // A number in place of the layer object also raises type_error.
    config["layers"][0] = 5;
    EXPECT_THROW(matches_a2_shape(config, channels), nlohmann::json::type_error);
}

// The model class a document is expected to build: the A2 fast model, the general WaveNet or the
// slimmable WaveNet.
enum class Path
{
    a2,
    general,
    slimmable
};

struct DispatchCase
{
    const char* name;
    int channels;
    std::function<void(json&)> change;
    Path path;
};

void PrintTo(const DispatchCase& row, std::ostream* os)
{
    *os << row.name;
}

class WaveNetDispatch : public ::testing::TestWithParam<DispatchCase>
{};

TEST_P(WaveNetDispatch, BuildsTheModelOfItsPath)
{
    const auto& row = GetParam();
    json config = completed_config(row.channels);
    row.change(config);
    // The weights always match the row's channel count, seed 3, so only the configuration change
    // decides the path.
    auto model = neural::build_model_from_json(
        document(config, random_weights(weight_count(row.channels), 3u)));
    switch (row.path)
    {
    case Path::a2:
        EXPECT_TRUE(is_a2_model(*model));
        // 6347 prewarm samples are expected for both 8 and 3 channels, so this count does not
        // depend on the channel count.
        EXPECT_EQ(model->PrewarmSampleCount(), 6347);
        break;
    case Path::general:
        // The general path is recognised by a successful dynamic_cast to WaveNet, the slimmable
        // one by a cast to SlimmableWavenet.
        EXPECT_NE(dynamic_cast<neural::wavenet::WaveNet*>(model.get()), nullptr);
        break;
    case Path::slimmable:
        EXPECT_NE(dynamic_cast<neural::slimmable_wavenet::SlimmableWavenet*>(model.get()), nullptr);
        break;
    }
    // Every path must yield a model with one input and one output channel.
    EXPECT_EQ(model->in_channels, 1);
    EXPECT_EQ(model->out_channels, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Documents,
    WaveNetDispatch,
    ::testing::Values(
        DispatchCase{"a2_eight_channels", 8, [](json&) {}, Path::a2},
        DispatchCase{"a2_three_channels", 3, [](json&) {}, Path::a2},
        DispatchCase{
            "a2_legacy_head_keys", 8, [](json& c) { set_layer(c, "head_size", 1); }, Path::a2},
        DispatchCase{
            "no_bottleneck", 8, [](json& c) { only_layer(c).erase("bottleneck"); }, Path::general},
        DispatchCase{"kernel_size_as_float",
                     8,
                     [](json& c) { only_layer(c)["kernel_sizes"][0] = 6.0; },
                     Path::general},
        DispatchCase{"activation_string",
                     3,
                     [](json& c) { set_layer(c, "activation", "LeakyReLU"); },
                     Path::general},
        DispatchCase{"slimmable_empty",
                     8,
                     [](json& c) { set_layer(c, "slimmable", json::object()); },
                     Path::general},
        DispatchCase{"film_inactive_object",
                     8,
                     [](json& c) {
                         // An inactive FiLM object leaves the document on the A2 path.
                         set_layer(c, "conv_pre_film", {{"active", false}});
                     },
                     Path::a2},
        DispatchCase{"slimmable_uniform",
                     8,
                     [](json& c) {
                         // A slimmable object naming slice_channels_uniform builds a
                         // SlimmableWavenet, while an empty slimmable object gives the general
                         // WaveNet.
                         set_layer(c, "slimmable", {{"method", "slice_channels_uniform"}});
                     },
                     Path::slimmable}),
    zorvek::test::rowName);

TEST(WaveNetDispatch, UnsupportedSlimmingMethodIsRejected)
{
    json config = completed_config(8);
    set_layer(config, "slimmable", {{"method", "other"}});
    // The unsupported method is reported while parsing the configuration, before any weights
    // exist.
    EXPECT_EQ(thrownMessage<std::runtime_error>(
                  [&] { neural::wavenet::a2_fast::create_a2_fast_config(config, -1.0); }),
              "SlimmableWavenet: unsupported slimmable method 'other'");
}

TEST(WaveNetDispatch, FirstSlimmableArrayDecidesBeforeLaterMethods)
{
    json config = completed_config(8);
    // With two layer arrays, the first one's uniform method decides the slimmable configuration,
    // and the second one's unsupported method raises no error.
    config["layers"].push_back(config["layers"][0]);
    config["layers"][0]["slimmable"] = {{"method", "slice_channels_uniform"}};
    config["layers"][1]["slimmable"] = {{"method", "other"}};
    auto parsed = neural::wavenet::a2_fast::create_a2_fast_config(config, 48000.0);
    EXPECT_NE(dynamic_cast<neural::slimmable_wavenet::SlimmableWavenetConfig*>(parsed.get()),
              nullptr);
}

TEST(WaveNetDispatch, WaveNetHasExactlyOneRegisteredParser)
{
    // A second registration under the same name throws instead of replacing the existing parser.
    ASSERT_EQ(neural::config_parser_registry().count("WaveNet"), 1u);
    EXPECT_EQ(thrownMessage<std::runtime_error>([] {
                  neural::register_config_parser("WaveNet",
                                                 neural::wavenet::a2_fast::create_a2_fast_config);
              }),
              "Config parser already registered for: WaveNet");
}

struct WeightCountCase
{
    const char* name;
    int channels;
    int delta;
    const char* message;
};

void PrintTo(const WeightCountCase& row, std::ostream* os)
{
    *os << row.name;
}

class A2WeightCount : public ::testing::TestWithParam<WeightCountCase>
{};

TEST_P(A2WeightCount, RejectsAnyOtherCountWithItsMessage)
{
    const auto& row = GetParam();
    // delta is added to the exact count. For example, three_channels_none gives 1871 - 1871 = 0
    // weights and reports an exhausted stream, while eight_channels_one_over gives 12147 and
    // reports 1 trailing.
    auto weights = random_weights(weight_count(row.channels) + row.delta, 4u);
    auto config =
        neural::wavenet::a2_fast::create_a2_fast_config(completed_config(row.channels), 48000.0);
    EXPECT_EQ(
        thrownMessage<std::runtime_error>([&] { config->Create(std::move(weights), 48000.0); }),
        row.message);
}

INSTANTIATE_TEST_SUITE_P(
    Messages,
    A2WeightCount,
    ::testing::Values(
        WeightCountCase{"eight_channels_one_short", 8, -1, "A2FastModel: weight stream exhausted"},
        WeightCountCase{
            "eight_channels_one_over", 8, 1, "A2FastModel: weight stream has 1 trailing bytes"},
        WeightCountCase{"three_channels_none", 3, -1871, "A2FastModel: weight stream exhausted"},
        WeightCountCase{
            "three_channels_five_over", 3, 5, "A2FastModel: weight stream has 5 trailing bytes"}),
    zorvek::test::rowName);

TEST(A2WeightCount, ExactCountsBuildAtTheDocumentRate)
{
    EXPECT_EQ(weight_count(8), 12146);
    EXPECT_EQ(weight_count(3), 1871);
    auto config = neural::wavenet::a2_fast::create_a2_fast_config(completed_config(8), 44100.0);
    // The model takes the rate passed to Create, keeps prewarm on reset enabled and reports
    // max_buffer_size 0 before any Reset.
    auto model = config->Create(random_weights(12146, 1u), 44100.0);
    EXPECT_TRUE(is_a2_model(*model));
    EXPECT_EQ(model->expected_sample_rate, 44100.0);
    EXPECT_TRUE(model->prewarm_on_reset);
    EXPECT_EQ(model->max_buffer_size, 0);
}
} // namespace
