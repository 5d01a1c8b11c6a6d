/*
 * Checks the two embedded tone models against fixtures from their training program. Each row reads
 * the model document, completes its layers with complete, and replaces its weights with the
 * fixture's raw float file. It then builds the model through the factory, resets it to the
 * fixture's rate and runs the fixture input in uneven block sizes. The output must match within
 * the fixture's tolerance relative to peak, and the prewarm length must equal the fixture's.
 */
#include "model_engine/factory/ModelFactory.h"
#include "tests/engine/A2TestDocuments.h"
#include "tests/support/RowName.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
using namespace a2_test;

// Root that every data path below is joined to.
const std::string source_dir = ZORVEK_SOURCE_DIR;

json read_json(const std::string& path)
{
    std::ifstream file(path);
    // A missing file throws with its path, so the failure names the file.
    if (!file)
        throw std::runtime_error("cannot open " + path);
    return json::parse(file);
}

std::vector<float> read_floats(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::runtime_error("cannot open " + path);
    // Reads the whole file as bytes. Any bytes past the last whole float are dropped by the
    // division, and the floats are copied in the machine's byte order.
    const std::string bytes((std::istreambuf_iterator<char>(file)),
                            std::istreambuf_iterator<char>());
    std::vector<float> values(bytes.size() / sizeof(float));
    std::memcpy(values.data(), bytes.data(), values.size() * sizeof(float));
    return values;
}

// The completion the processor's model slots apply to the embedded documents: bottleneck, an
// active ungrouped layer1x1 and one LeakyReLU object per dilation, where absent.
void complete(json& document)
{
    json& config = document["config"];
    for (auto& layer : config["layers"])
    {
        // Entries that are not objects, or that lack channels or dilations, are left untouched.
        if (!layer.is_object() || !layer.contains("channels") || !layer.contains("dilations"))
            continue;
        if (!layer.contains("bottleneck"))
            layer["bottleneck"] = layer["channels"];
        if (!layer.contains("layer1x1"))
            layer["layer1x1"] = {{"active", true}, {"groups", 1}};
        // Only a single LeakyReLU string is expanded, into one object with slope 0.01 per
        // dilation; any other activation form stays as it is.
        if (layer.contains("activation") && layer["activation"] == "LeakyReLU")
        {
            json activations = json::array();
            for (std::size_t i = 0; i < layer["dilations"].size(); ++i)
                activations.push_back({{"type", "LeakyReLU"}, {"negative_slope", 0.01}});
            layer["activation"] = activations;
        }
    }
}

class EmbeddedToneModel : public ::testing::TestWithParam<const char*>
{};

// The trained weights, read in the A2 order into the model the plug-in builds from its embedded
// document, reproduce the training program's own forward pass of the network.
TEST_P(EmbeddedToneModel, ReproducesTheTrainingFixture)
{
    const std::string name = GetParam();
    const json fixture =
        read_json(source_dir + "/tests/data/tone_models/" + name + "_fixture.json");
    json document = read_json(source_dir + "/resources/models/" + name + ".json");
    complete(document);
    document["weights"] = read_floats(source_dir + "/" + fixture.at("weights").get<std::string>());
    // 12146 is the 8-channel A2 weight count, so the fixture's file must hold exactly that many
    // floats.
    ASSERT_EQ(document["weights"].size(), 12146u);

    auto model = neural::build_model_from_json(document);
    ASSERT_TRUE(is_a2_model(*model));
    EXPECT_EQ(model->PrewarmSampleCount(), fixture.at("prewarm_samples").get<int>());
    model->Reset(fixture.at("sample_rate").get<double>(), 512);

    const auto input = fixture.at("input").get<std::vector<double>>();
    const auto expected = fixture.at("output").get<std::vector<double>>();
    // Processes the input in the listed block sizes, mixing a full 512 block with 1, 37 and other
    // uneven sizes.
    const auto actual = run(*model, input, {512, 1, 37, 256, 100});
    EXPECT_LT(relative_error(actual, expected),
              fixture.at("tolerance_relative_to_peak").get<double>());
}

INSTANTIATE_TEST_SUITE_P(Models,
                         EmbeddedToneModel,
                         ::testing::Values("Primary", "BufferedBypass"),
                         zorvek::test::rowName);
} // namespace
