/*
 * Tests that building a model from a JSON document hands the document's parts to the
 * architecture's registered parser and Create, and that each malformed document is refused with
 * its own exception type and text. A test-only architecture, "EngineTestEcho", is registered
 * during static initialisation. Its parser and EchoConfig::Create write what they receive into the
 * file-level received record, which each test reads after calling build_model_from_json,
 * build_model or read_metadata. No test resets received, so each check reads whatever the last
 * build in that test wrote. Stderr capture checks that valid documents print nothing and that
 * partial versions warn.
 */
#include "model_engine/factory/ModelFactory.h"
#include "model_engine/factory/Registry.h"
#include "tests/support/ThrownMessage.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace
{
using nlohmann::json;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;
using zorvek::test::thrownMessage;

/** What the test architecture's parser and Create last received. */
struct Received
{
    json config;
    // The rate is recorded at both stages, so tests can check that the parser and Create get the
    // same value.
    double parserRate = 0.0;
    double createRate = 0.0;
    std::vector<float> weights;
};
// Shared by every test in the binary; each build overwrites the fields it reaches, and nothing
// clears them between tests.
Received received;

// Records the weights and rate it is given, then returns a real neural::DSP built at that rate, so
// tests can read the metadata flags the factory sets on it.
class EchoConfig : public neural::ModelConfig
{
public:
    std::unique_ptr<neural::DSP> Create(std::vector<float> weights,
                                        double expected_sample_rate) override
    {
        received.weights = std::move(weights);
        received.createRate = expected_sample_rate;
        return std::make_unique<neural::DSP>(1, 1, expected_sample_rate);
    }
};

// Registration runs during static initialisation, before any test, so the name stays taken for the
// whole binary. The Registry test at the end relies on this to provoke the duplicate-name error.
const neural::ConfigParserRegistrar echoRegistrar{
    "EngineTestEcho", [](const json& config, double rate) -> std::unique_ptr<neural::ModelConfig> {
        received.config = config;
        received.parserRate = rate;
        return std::make_unique<EchoConfig>();
    }};

// Version 0.5.4 lies in the silent range of the version table, and the document has no
// "sample_rate" or "metadata", so the default rate and cleared flags apply.
json validDocument()
{
    return json{{"version", "0.5.4"},
                {"architecture", "EngineTestEcho"},
                {"config", {{"answer", 42}}},
                {"weights", {1.0, 2.5, -3.0}}};
}

// Compares the full what() text of an exception of type Exception, and prints the document on
// failure so the failing case can be found.
template <typename Exception>
void expectThrows(const json& document, const std::string& message)
{
    EXPECT_EQ(thrownMessage<Exception>([&] { neural::build_model_from_json(document); }), message)
        << document.dump();
}

TEST(ModelFactory, BuildsAValidDocumentSilentlyAndHandsOverConfigWeightsAndRate)
{
    CaptureStderr();
    auto model = neural::build_model_from_json(validDocument());
    EXPECT_EQ(GetCapturedStderr(), "");
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(received.config, json({{"answer", 42}}));
    EXPECT_EQ(received.weights, (std::vector<float>{1.0f, 2.5f, -3.0f}));
    // With no "sample_rate" key, -1.0 reaches both the parser and Create.
    EXPECT_EQ(received.parserRate, -1.0);
    EXPECT_EQ(received.createRate, -1.0);
    EXPECT_FALSE(model->has_loudness);
    EXPECT_FALSE(model->has_input_level);
    EXPECT_FALSE(model->has_output_level);
}

TEST(ModelFactory, PassesTheSampleRateOn)
{
    auto document = validDocument();
    // The JSON integer 44100 arrives as the double 44100.0 at the parser and on the model.
    document["sample_rate"] = 44100;
    auto model = neural::build_model_from_json(document);
    EXPECT_EQ(received.parserRate, 44100.0);
    EXPECT_EQ(model->expected_sample_rate, 44100.0);
}

// 0.7.3 is in the warning range. A single build prints the warning twice, once for each version
// check that build makes.
TEST(ModelFactory, PartialVersionWarnsOncePerCheck)
{
    auto document = validDocument();
    document["version"] = "0.7.3";
    CaptureStderr();
    neural::build_model_from_json(document);
    const std::string line =
        "Model config is a partially-supported version 0.7.3. Continuing with partial support.\n";
    EXPECT_EQ(GetCapturedStderr(), line + line);
}

TEST(ModelFactory, WritesTheMetadataLevelsIntoTheModel)
{
    auto document = validDocument();
    // The integer 5 is read as 5.0f, and the unknown "other" key is ignored without error.
    document["metadata"] = {{"loudness", -18.5},
                            {"input_level_dbu", 5},
                            {"output_level_dbu", 1.25},
                            {"other", "ignored"}};
    auto model = neural::build_model_from_json(document);
    EXPECT_TRUE(model->has_loudness);
    EXPECT_EQ(model->loudness, -18.5);
    EXPECT_TRUE(model->has_input_level);
    EXPECT_EQ(model->input_level_dbu, 5.0f);
    EXPECT_TRUE(model->has_output_level);
    EXPECT_EQ(model->output_level_dbu, 1.25f);
}

TEST(ModelFactory, AbsentNullOrForeignMetadataLeavesTheFlagsClear)
{
    // Null, a number, a string, an array, and an object whose "loudness" is null all leave every
    // flag false.
    for (const json& metadata :
         {json(nullptr), json(3), json("text"), json::array({1}), json{{"loudness", nullptr}}})
    {
        auto document = validDocument();
        document["metadata"] = metadata;
        auto model = neural::build_model_from_json(document);
        EXPECT_FALSE(model->has_loudness) << metadata.dump();
        EXPECT_FALSE(model->has_input_level);
        EXPECT_FALSE(model->has_output_level);
    }
}

// This document also names an unknown architecture, yet the expected text is the missing-weights
// one, so weights are checked before the parser lookup.
TEST(ModelFactory, ReportsEachDocumentFaultWithItsOwnText)
{
    auto noWeights = validDocument();
    noWeights.erase("weights");
    noWeights["architecture"] = "Foo";
    expectThrows<std::runtime_error>(noWeights, "Corrupted model file is missing weights.");

    auto unknown = validDocument();
    unknown["architecture"] = "Foo";
    expectThrows<std::runtime_error>(unknown, "No config parser registered for architecture: Foo");

    auto old = validDocument();
    old["version"] = "0.4.9";
    expectThrows<std::runtime_error>(old, "Model config is an unsupported version 0.4.9.");

    // Each missing key gives a message naming it, for example: Model document is missing "config".
    for (const char* key : {"version", "architecture", "config"})
    {
        auto missing = validDocument();
        missing.erase(key);
        expectThrows<std::runtime_error>(missing,
                                         std::string("Model document is missing \"") + key + "\"");
    }
}

// Type errors raised by nlohmann::json reach the caller unchanged, with the library's own id and
// text.
TEST(ModelFactory, PassesTheJsonLibraryTypeErrorsThrough)
{
    struct Row
    {
        const char* key;
        json value;
        const char* message;
    };
    const Row rows[] = {
        {"version", 0.5, "[json.exception.type_error.302] type must be string, but is number"},
        {"architecture", 1, "[json.exception.type_error.302] type must be string, but is number"},
        {"weights", "many", "[json.exception.type_error.302] type must be array, but is string"},
        {"weights",
         json::array({1, "x"}),
         "[json.exception.type_error.302] type must be number, but is string"},
        {"sample_rate",
         "fast",
         "[json.exception.type_error.302] type must be number, but is string"},
        {"metadata",
         json{{"loudness", "loud"}},
         "[json.exception.type_error.302] type must be number, but is string"},
        {"metadata",
         json{{"output_level_dbu", true}},
         "[json.exception.type_error.302] type must be number, but is boolean"},
    };
    // Each row replaces a single key of a valid document, so the named fault is the only one
    // present.
    for (const auto& row : rows)
    {
        auto document = validDocument();
        document[row.key] = row.value;
        expectThrows<json::type_error>(document, row.message);
    }
    // A top-level array fails at the first string lookup with id 305, before any key-specific
    // check runs.
    expectThrows<json::type_error>(
        json::array({1, 2}),
        "[json.exception.type_error.305] cannot use operator[] with a string argument with array");
}

// build_model reads an already-filled ModelData without any JSON parsing. Its rate and metadata
// still reach Create and the model's flags.
TEST(ModelFactory, BuildModelReadsAFilledRecord)
{
    neural::ModelData data;
    data.version = "0.6.0";
    data.architecture = "EngineTestEcho";
    data.config = json::object();
    data.metadata = json{{"input_level_dbu", -3.0}};
    data.weights = {4.0f};
    data.expected_sample_rate = 48000.0;
    auto model = neural::build_model(data);
    EXPECT_EQ(received.weights, std::vector<float>{4.0f});
    EXPECT_EQ(received.createRate, 48000.0);
    EXPECT_TRUE(model->has_input_level);
    EXPECT_EQ(model->input_level_dbu, -3.0f);
}

TEST(ModelFactory, ReadMetadataCopiesOrDefaults)
{
    // read_metadata returns the document's "metadata" when present and the given default (7)
    // otherwise. A non-object document throws type_error.
    EXPECT_EQ(neural::read_metadata(json{{"metadata", {{"a", 1}}}}, nullptr), json({{"a", 1}}));
    EXPECT_EQ(neural::read_metadata(json::object(), 7), json(7));
    EXPECT_THROW(neural::read_metadata(json(3), nullptr), json::type_error);
}

TEST(Registry, RefusesASecondParserForATakenName)
{
    auto& registry = neural::config_parser_registry();
    const auto sizeBefore = registry.size();
    // A second registration under a taken name throws. The registry keeps its size, and the first
    // parser stays stored and non-empty.
    EXPECT_EQ(thrownMessage<std::runtime_error>(
                  [] { neural::register_config_parser("EngineTestEcho", {}); }),
              "Config parser already registered for: EngineTestEcho");
    EXPECT_EQ(registry.size(), sizeBefore);
    EXPECT_TRUE(static_cast<bool>(registry.at("EngineTestEcho")));
}
} // namespace
