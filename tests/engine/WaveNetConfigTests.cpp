// Parsing a WaveNet "config": the records it yields and every way it refuses a document.

#include "model_engine/wavenet/WaveNetConfig.h"
#include "tests/engine/WaveNetTestHelpers.h"
#include "tests/support/RowName.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace
{
using namespace wavenet_test;
using neural::ActivationType;
using neural::wavenet::GatingMode;
using neural::wavenet::parse_wavenet_config;

json base_config()
{
    // One array of 2 channels over dilations 1 and 2 with kernel size 3 and the legacy head keys.
    // It parses as is, so each error row adds exactly one fault.
    return json::parse(R"({
        "layers": [{"input_size": 1, "condition_size": 1, "channels": 2, "dilations": [1, 2],
                    "kernel_size": 3, "activation": "Tanh", "head_size": 1, "head_bias": true}],
        "head_scale": 0.5})");
}

json& layer(json& config, int index = 0)
{
    // Non-const operator[] returns a reference, so edits land in the caller's config.
    return config["layers"][static_cast<std::size_t>(index)];
}

// Applies the edit to the first array, parses at 48000, and returns that array's parameters.
neural::wavenet::LayerArrayParams parse_layer(const std::function<void(json&)>& edit)
{
    auto config = base_config();
    edit(layer(config));
    return parse_wavenet_config(config, 48000.0)->layer_array_params.at(0);
}

enum class Failure
{
    runtime_error,
    invalid_argument,
    json_type_error,
    json_out_of_range
};

struct ErrorRow
{
    const char* name;
    std::function<void(json&)> edit;
    Failure failure;
    // The whole message for our own errors; the JSON library's error id otherwise.
    std::string message;
    // Compared with the exception's id for JSON library errors; our own errors compare the whole
    // message instead.
    int json_id = 0;
};

void PrintTo(const ErrorRow& row, std::ostream* os)
{
    *os << row.name;
}

class WaveNetConfigErrors : public testing::TestWithParam<ErrorRow>
{};

// A row passes only if the thrown type matches its failure kind and its id or message matches. Any
// other exception type escapes and fails the test.
TEST_P(WaveNetConfigErrors, Refuses)
{
    ensure_wavenet_registered();
    const auto& row = GetParam();
    auto config = base_config();
    row.edit(config);
    try
    {
        parse_wavenet_config(config, 48000.0);
        // Reached only when parsing accepted the edited document.
        FAIL() << "accepted";
    }
    catch (const nlohmann::json::type_error& e)
    {
        EXPECT_EQ(row.failure, Failure::json_type_error) << e.what();
        EXPECT_EQ(e.id, row.json_id) << e.what();
    }
    catch (const nlohmann::json::out_of_range& e)
    {
        EXPECT_EQ(row.failure, Failure::json_out_of_range) << e.what();
        EXPECT_EQ(e.id, row.json_id) << e.what();
    }
    catch (const std::invalid_argument& e)
    {
        EXPECT_EQ(row.failure, Failure::invalid_argument) << e.what();
        EXPECT_EQ(e.what(), row.message);
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_EQ(row.failure, Failure::runtime_error) << e.what();
        EXPECT_EQ(e.what(), row.message);
    }
}

const ErrorRow error_rows[] = {
    {"kernel_sizes_count",
     [](json& c) {
         // Two kernel sizes against four dilations.
         layer(c).erase("kernel_size");
         layer(c)["kernel_sizes"] = {3, 3};
         layer(c)["dilations"] = {1, 2, 4, 8};
     },
     Failure::runtime_error,
     "Layer array 0: kernel_sizes array size (2) must match dilations size (4)"},
    {"kernel_size_and_sizes",
     [](json& c) {
         // Both kernel_size and kernel_sizes are now present.
         layer(c)["kernel_sizes"] = {3, 3};
     },
     Failure::runtime_error,
     "Layer array 0: only one of kernel_size (int) or kernel_sizes (array) may be provided"},
    {"no_kernel_size",
     [](json& c) { layer(c).erase("kernel_size"); },
     Failure::runtime_error,
     "Layer array 0: either kernel_size (int) or kernel_sizes (array) must be provided"},
    {"kernel_sizes_not_array",
     [](json& c) {
         layer(c).erase("kernel_size");
         layer(c)["kernel_sizes"] = 3;
     },
     Failure::runtime_error,
     "Layer array 0: kernel_sizes must be an array"},
    {"no_layers_in_array",
     [](json& c) { layer(c)["dilations"] = json::array(); },
     Failure::invalid_argument,
     "LayerArrayParams: kernel_sizes must not be empty"},
    {"activation_count",
     [](json& c) { layer(c)["activation"] = {"Tanh"}; },
     Failure::runtime_error,
     "Layer array 0: activation array size (1) must match dilations size (2)"},
    {"unknown_activation",
     [](json& c) { layer(c)["activation"] = "Swish"; },
     Failure::runtime_error,
     "Unknown activation type: Swish"},
    {"gating_mode_word",
     [](json& c) { layer(c)["gating_mode"] = "Gated"; },
     Failure::runtime_error,
     "Invalid gating_mode: Gated"},
    {"gating_mode_null",
     [](json& c) { layer(c)["gating_mode"] = nullptr; },
     Failure::json_type_error,
     "",
     302},
    {"secondary_list_short",
     [](json& c) {
         // A short secondary list and a long one get different messages: the short one only says
         // the minimum, 2.
         layer(c)["gating_mode"] = {"none", "gated"};
         layer(c)["secondary_activation"] = {"Sigmoid"};
     },
     Failure::runtime_error,
     "Layer array 0: secondary_activation array size must be at least 2"},
    {"secondary_list_long",
     [](json& c) {
         layer(c)["gating_mode"] = {"gated", "none"};
         layer(c)["secondary_activation"] = {"Sigmoid", "Sigmoid", "Sigmoid"};
     },
     Failure::runtime_error,
     "Layer array 0: secondary_activation array size (3) must match dilations size (2)"},
    {"gating_mode_count",
     [](json& c) { layer(c)["gating_mode"] = {"none"}; },
     Failure::runtime_error,
     "Layer array 0: gating_mode array size (1) must match dilations size (2)"},
    {"layer1x1_post_film_without_layer1x1",
     [](json& c) {
         // layer1x1_post_film may be active only while layer1x1 is active.
         layer(c)["layer1x1"] = {{"active", false}, {"groups", 1}};
         layer(c)["layer1x1_post_film"] = {{"active", true}};
     },
     Failure::runtime_error,
     "Layer array 0: layer1x1_post_film cannot be active when layer1x1.active is false"},
    {"head_kernel_size_zero",
     [](json& c) {
         layer(c)["head"] = {{"out_channels", 1}, {"kernel_size", 0}, {"bias", true}};
     },
     Failure::runtime_error,
     "Layer array 0: head.kernel_size must be >= 1"},
    {"head_not_object",
     [](json& c) { layer(c)["head"] = 3; },
     Failure::runtime_error,
     "Layer array 0: 'head' must be a JSON object"},
    {"head_without_bias",
     [](json& c) {
         // Head objects read "bias" with at(), so a missing key throws the library's 403.
         layer(c)["head"] = {{"out_channels", 1}, {"kernel_size", 1}};
     },
     Failure::json_out_of_range,
     "",
     403},
    {"no_head",
     [](json& c) {
         // With neither a head object nor both legacy keys, the array has no head description.
         layer(c).erase("head_size");
         layer(c).erase("head_bias");
     },
     Failure::runtime_error,
     "Layer array 0: expected 'head' object with out_channels, kernel_size, and bias, or legacy "
     "'head_size' and 'head_bias'"},
    {"missing_channels",
     [](json& c) { layer(c).erase("channels"); },
     Failure::runtime_error,
     "Layer array 0 is missing \"channels\""},
    {"channels_out_of_range",
     [](json& c) { layer(c)["channels"] = 1e10; },
     Failure::runtime_error,
     "Layer array 0: \"channels\" is out of range"},
    {"layer1x1_without_groups",
     [](json& c) {
         // An active layer1x1 without "groups" fails at the library lookup with 403.
         layer(c)["layer1x1"] = {{"active", true}};
     },
     Failure::json_out_of_range,
     "",
     403},
    {"film_true",
     [](json& c) { layer(c)["conv_pre_film"] = true; },
     Failure::json_type_error,
     "",
     306},
    {"film_shift_not_boolean",
     [](json& c) {
         layer(c)["conv_pre_film"] = {{"shift", 1}};
     },
     Failure::json_type_error,
     "",
     302},
    {"layer_array_not_object",
     [](json& c) { c["layers"][0] = 7; },
     Failure::json_type_error,
     "",
     306},
    {"error_names_second_array",
     [](json& c) {
         // A copy of the valid first array is appended, then broken, so the message must name
         // array 1.
         c["layers"].push_back(c["layers"][0]);
         layer(c, 1).erase("kernel_size");
     },
     Failure::runtime_error,
     "Layer array 1: either kernel_size (int) or kernel_sizes (array) must be provided"},
    {"groups_input_zero",
     [](json& c) { layer(c)["groups_input"] = 0; },
     Failure::runtime_error,
     "Layer array 0: groups_input must be >= 1 (got 0)"},
    {"groups_input_mixin_negative",
     [](json& c) { layer(c)["groups_input_mixin"] = -2; },
     Failure::runtime_error,
     "Layer array 0: groups_input_mixin must be >= 1 (got -2)"},
    {"layer1x1_groups_zero",
     [](json& c) {
         layer(c)["layer1x1"] = {{"active", true}, {"groups", 0}};
     },
     Failure::runtime_error,
     "Layer array 0: layer1x1.groups must be >= 1 (got 0)"},
    {"film_groups_zero",
     [](json& c) {
         layer(c)["activation_post_film"] = {{"groups", 0}};
     },
     Failure::runtime_error,
     "Layer array 0: activation_post_film.groups must be >= 1 (got 0)"},
    {"negative_dilation",
     [](json& c) {
         layer(c)["dilations"] = {1, -4};
     },
     Failure::runtime_error,
     "Layer array 0: dilations must not be negative (got -4)"},
    {"negative_kernel_size",
     [](json& c) { layer(c)["kernel_size"] = -3; },
     Failure::runtime_error,
     "Layer array 0: kernel_sizes must be >= 1 (got -3)"},
    {"negative_channels",
     [](json& c) { layer(c)["channels"] = -2; },
     Failure::runtime_error,
     "Layer array 0: channels must not be negative (got -2)"},
    {"negative_bottleneck",
     [](json& c) { layer(c)["bottleneck"] = -1; },
     Failure::runtime_error,
     "Layer array 0: bottleneck must not be negative (got -1)"},
    {"negative_head_size",
     [](json& c) { layer(c)["head_size"] = -1; },
     Failure::runtime_error,
     "Layer array 0: head_size must not be negative (got -1)"},
    {"negative_head1x1_out_channels",
     [](json& c) {
         layer(c)["head1x1"] = {{"active", true}, {"out_channels", -1}, {"groups", 1}};
     },
     Failure::runtime_error,
     "Layer array 0: head1x1.out_channels must not be negative (got -1)"},
    {"post_head_in_channels",
     [](json& c) {
         // The post-stack head reads 3 inputs, but the last array's head_size is 1.
         c["head"] = {{"in_channels", 3},
                      {"channels", 2},
                      {"out_channels", 1},
                      {"kernel_sizes", {1}},
                      {"activation", "Tanh"}};
     },
     Failure::runtime_error,
     "WaveNet config: head.in_channels (3) must equal last layer's head_size (1)"},
    {"post_head_no_kernels",
     [](json& c) {
         c["head"] = {{"channels", 2},
                      {"out_channels", 1},
                      {"kernel_sizes", json::array()},
                      {"activation", "Tanh"}};
     },
     Failure::runtime_error,
     "WaveNet config: head.kernel_sizes must be non-empty"},
    {"post_head_without_activation",
     [](json& c) {
         // "activation" is required in a post-stack head; its absence fails with 403.
         c["head"] = {{"channels", 2}, {"out_channels", 1}, {"kernel_sizes", {1}}};
     },
     Failure::json_out_of_range,
     "",
     403},
    {"post_head_negative_channels",
     [](json& c) {
         c["head"] = {
             {"channels", -2}, {"out_channels", 1}, {"kernel_sizes", {1}}, {"activation", "Tanh"}};
     },
     Failure::runtime_error,
     "WaveNet config: head.channels must not be negative (got -2)"},
    {"no_layer_arrays",
     [](json& c) { c["layers"] = json::array(); },
     Failure::runtime_error,
     "WaveNet config requires at least one layer array"},
    {"layers_missing", [](json& c) { c.erase("layers"); }, Failure::json_out_of_range, "", 403},
    {"head_scale_missing",
     [](json& c) { c.erase("head_scale"); },
     Failure::json_out_of_range,
     "",
     403},
    {"condition_rate",
     [](json& c) {
         // A condition model declaring 44100 inside a WaveNet parsed at 48000.
         auto condition = json::object();
         condition["version"] = "0.5.4";
         condition["architecture"] = "WaveNet";
         condition["sample_rate"] = 44100;
         condition["config"] = base_config();
         condition["weights"] = std::vector<float>(50, 0.0f);
         c["condition_dsp"] = condition;
     },
     Failure::runtime_error,
     "Condition DSP expected sample rate (44100) doesn't match WaveNet expected sample rate "
     "(48000!\n"},
};

// rowName names each instance after the row, so failures identify the broken case.
INSTANTIATE_TEST_SUITE_P(Table,
                         WaveNetConfigErrors,
                         testing::ValuesIn(error_rows),
                         zorvek::test::rowName);

TEST(WaveNetConfig, ReadsDefaultsAndLegacyHead)
{
    const auto params = parse_layer([](json&) {});
    // A single kernel_size of 3 is expanded to one entry per dilation. bottleneck reads 2, the
    // value of channels here. layer1x1 is active by default, and head1x1 is inactive with
    // out_channels 2.
    EXPECT_EQ(params.kernel_sizes, (std::vector<int>{3, 3}));
    EXPECT_EQ(params.bottleneck, 2);
    EXPECT_EQ(params.head_kernel_size, 1);
    EXPECT_EQ(params.head_dilation, 1);
    EXPECT_TRUE(params.head_bias);
    EXPECT_TRUE(params.layer1x1.active);
    EXPECT_FALSE(params.head1x1.active);
    EXPECT_EQ(params.head1x1.out_channels, 2);
    EXPECT_EQ(params.gating_modes, (std::vector<GatingMode>{GatingMode::none, GatingMode::none}));
    EXPECT_FALSE(params.conv_pre_film.active);

    // A null "head" falls back to the legacy keys.
    const auto with_null_head = parse_layer([](json& l) { l["head"] = nullptr; });
    EXPECT_EQ(with_null_head.head_size, 1);
}

TEST(WaveNetConfig, ReadsHeadObject)
{
    const auto params = parse_layer([](json& l) {
        l["head"] = {
            {"out_channels", 3}, {"kernel_size", 4}, {"bias", false}, {"head_dilation", 2}};
    });
    EXPECT_EQ(params.head_size, 3);
    EXPECT_EQ(params.head_kernel_size, 4);
    EXPECT_EQ(params.head_dilation, 2);
    EXPECT_FALSE(params.head_bias);
}

TEST(WaveNetConfig, GatingForms)
{
    // Legacy "gated" always takes the Sigmoid gate.
    const auto legacy = parse_layer([](json& l) {
        // A legacy "gated": true ignores the given "Tanh" and takes Sigmoid.
        l["gated"] = true;
        l["secondary_activation"] = "Tanh";
    });
    EXPECT_EQ(legacy.gating_modes[1], GatingMode::gated);
    EXPECT_EQ(legacy.secondary_activation_configs[1].type, ActivationType::Sigmoid);

    const auto blended = parse_layer([](json& l) {
        // A single gating_mode string applies to every layer, and here the given secondary Tanh is
        // kept.
        l["gating_mode"] = "blended";
        l["secondary_activation"] = "Tanh";
    });
    EXPECT_EQ(blended.gating_modes[0], GatingMode::blended);
    EXPECT_EQ(blended.secondary_activation_configs[1].type, ActivationType::Tanh);

    const auto mixed = parse_layer([](json& l) {
        l["gating_mode"] = {"gated", "none"};
        l["secondary_activation"] = {"ReLU", "Softsign"};
    });
    EXPECT_EQ(mixed.gating_modes, (std::vector<GatingMode>{GatingMode::gated, GatingMode::none}));
    EXPECT_EQ(mixed.secondary_activation_configs[0].type, ActivationType::ReLU);
    // The placeholder of an ungated layer.
    EXPECT_EQ(mixed.secondary_activation_configs[1].type, ActivationType::Tanh);

    // Gating with no secondary_activation defaults to Sigmoid.
    const auto default_gate = parse_layer([](json& l) { l["gating_mode"] = "gated"; });
    EXPECT_EQ(default_gate.secondary_activation_configs[0].type, ActivationType::Sigmoid);
}

TEST(WaveNetConfig, FiLMForms)
{
    // false means inactive. An empty object is active with shift true and groups 1. An object
    // without "active" counts as active.
    const auto params = parse_layer([](json& l) {
        l["conv_pre_film"] = false;
        l["conv_post_film"] = json::object();
        l["input_mixin_pre_film"] = {{"active", false}};
        l["activation_pre_film"] = {{"shift", false}, {"groups", 1}};
    });
    EXPECT_FALSE(params.conv_pre_film.active);
    EXPECT_TRUE(params.conv_post_film.active);
    EXPECT_TRUE(params.conv_post_film.shift);
    EXPECT_EQ(params.conv_post_film.groups, 1);
    EXPECT_FALSE(params.input_mixin_pre_film.active);
    EXPECT_TRUE(params.activation_pre_film.active);
    EXPECT_FALSE(params.activation_pre_film.shift);
}

TEST(WaveNetConfig, TopLevel)
{
    auto config = base_config();
    config["in_channels"] = 1;
    // A null head in_channels is taken from the last array's head_size, here 1.
    config["head"] = {{"channels", 4},
                      {"out_channels", 2},
                      {"kernel_sizes", {3, 1}},
                      {"activation", "ReLU"},
                      {"in_channels", nullptr}};
    const auto parsed = parse_wavenet_config(config, -1.0);
    EXPECT_FLOAT_EQ(parsed->head_scale, 0.5f);
    EXPECT_TRUE(parsed->with_head);
    ASSERT_TRUE(parsed->head_config.has_value());
    EXPECT_EQ(parsed->head_config->in_channels, 1);
    EXPECT_EQ(parsed->head_config->kernel_sizes, (std::vector<int>{3, 1}));
    EXPECT_EQ(parsed->head_config->activation.type, ActivationType::ReLU);
    // With no "condition_dsp" key, no condition model is built.
    EXPECT_FALSE(parsed->condition_dsp);
}

TEST(WaveNetConfig, LayerArrayParamsChecks)
{
    const auto base = parse_layer([](json&) {});
    // Builds LayerArrayParams directly from the parsed fields with only the kernel sizes and head
    // kernel size changed, reaching the constructor's own checks without the parser's.
    const auto rebuild = [&](std::vector<int> kernel_sizes, int head_kernel_size) {
        return neural::wavenet::LayerArrayParams(base.input_size,
                                                 base.condition_size,
                                                 base.head_size,
                                                 base.head_dilation,
                                                 head_kernel_size,
                                                 base.channels,
                                                 base.bottleneck,
                                                 kernel_sizes,
                                                 base.dilations,
                                                 base.activation_configs,
                                                 base.gating_modes,
                                                 base.head_bias,
                                                 base.groups_input,
                                                 base.groups_input_mixin,
                                                 base.layer1x1,
                                                 base.head1x1,
                                                 base.secondary_activation_configs,
                                                 base.conv_pre_film,
                                                 base.conv_post_film,
                                                 base.input_mixin_pre_film,
                                                 base.input_mixin_post_film,
                                                 base.activation_pre_film,
                                                 base.activation_post_film,
                                                 base.layer1x1_post_film,
                                                 base.head1x1_post_film);
    };
    const auto message = [&](std::vector<int> kernel_sizes, int head_kernel_size) {
        try
        {
            rebuild(kernel_sizes, head_kernel_size);
        }
        catch (const std::invalid_argument& e)
        {
            return std::string(e.what());
        }
        return std::string("accepted");
    };
    // A head kernel size of 0 is refused, and so is one kernel size for two dilations. The
    // unchanged shape is accepted.
    EXPECT_EQ(message({3, 3}, 0), "LayerArrayParams: head_kernel_size must be >= 1");
    EXPECT_EQ(message({3}, 1),
              "LayerArrayParams: dilations size (2) must match kernel_sizes size (1)");
    EXPECT_EQ(message({3, 3}, 1), "accepted");
}
} // namespace
