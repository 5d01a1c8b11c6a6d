/*
 * Tests completeLayerArrays, which fills in a WaveNet document's short-form layer arrays in place.
 * Per the rows, a layer with both channels and dilations gains bottleneck equal to channels, and
 * layer1x1 {active: true, groups: 1}, when these are absent. An activation given as the exact
 * string "LeakyReLU" becomes one LeakyReLU object per dilation with negative_slope 0.01. Keys
 * already present are kept as they are, and documents whose config or layers have an unexpected
 * shape come back unchanged.
 */
#include "processor/slots/ModelConfigCompletion.h"
#include "tests/support/RowName.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

namespace zorvek
{
namespace
{
using nlohmann::json;

// Wraps one layer in a minimal WaveNet document; each row compares the whole document, so any
// change outside the layer also fails.
json documentWithLayer(const json& layer)
{
    return {
        {"version", "0.5.4"},
        {"architecture", "WaveNet"},
        {"config", {{"layers", json::array({layer})}, {"head", nullptr}, {"head_scale", 0.01}}}};
}

// The expanded form the completion must write: count LeakyReLU objects, each with slope 0.01.
json leakyObjects(std::size_t count)
{
    auto array = json::array();
    for (std::size_t i = 0; i < count; ++i)
        array.push_back({{"type", "LeakyReLU"}, {"negative_slope", 0.01}});
    return array;
}

struct CompletionRow
{
    const char* name;
    json input;
    json expected;
};

void PrintTo(const CompletionRow& row, std::ostream* os)
{
    *os << row.name;
}

class LayerArrayCompletion : public testing::TestWithParam<CompletionRow>
{};

TEST_P(LayerArrayCompletion, CompletesOnlyWhatIsMissing)
{
    // Works on a copy, because completion edits the document in place and the row must stay intact
    // for the comparison.
    auto document = GetParam().input;
    completeLayerArrays(document);
    EXPECT_EQ(document, GetParam().expected) << document.dump();
}

// Three dilations, so an expanded LeakyReLU must yield three objects.
const json dilations3 = json::array({1, 3, 7});
const json shortLayer = {{"channels", 8}, {"dilations", dilations3}, {"activation", "LeakyReLU"}};
const json layer1x1 = {{"active", true}, {"groups", 1}};

// The rows cover a short-form layer completed in full, and a layer with every key already present,
// left untouched. Tanh stays a string while bottleneck and layer1x1 are still added. Lower-case
// "leakyrelu" is not expanded, since matching is case sensitive. A missing channels or dilations
// key adds nothing, even for LeakyReLU. Layers that are not an array, or a config that is not an
// object, leave the document as it was.
INSTANTIATE_TEST_SUITE_P(
    Rows,
    LayerArrayCompletion,
    testing::Values(
        CompletionRow{"ShortForm",
                      documentWithLayer(shortLayer),
                      documentWithLayer({{"channels", 8},
                                         {"dilations", dilations3},
                                         {"bottleneck", 8},
                                         {"layer1x1", layer1x1},
                                         {"activation", leakyObjects(3)}})},
        CompletionRow{"PresentKeysKept",
                      documentWithLayer({{"channels", 8},
                                         {"dilations", dilations3},
                                         {"bottleneck", 4},
                                         {"layer1x1", {{"active", false}}},
                                         {"activation", json::array({"Tanh", "Tanh", "Tanh"})}}),
                      documentWithLayer({{"channels", 8},
                                         {"dilations", dilations3},
                                         {"bottleneck", 4},
                                         {"layer1x1", {{"active", false}}},
                                         {"activation", json::array({"Tanh", "Tanh", "Tanh"})}})},
        CompletionRow{
            "TanhStaysAString",
            documentWithLayer({{"channels", 3}, {"dilations", dilations3}, {"activation", "Tanh"}}),
            documentWithLayer({{"channels", 3},
                               {"dilations", dilations3},
                               {"activation", "Tanh"},
                               {"bottleneck", 3},
                               {"layer1x1", layer1x1}})},
        CompletionRow{"CaseSensitiveActivation",
                      documentWithLayer({{"channels", 3},
                                         {"dilations", dilations3},
                                         {"activation", "leakyrelu"}}),
                      documentWithLayer({{"channels", 3},
                                         {"dilations", dilations3},
                                         {"activation", "leakyrelu"},
                                         {"bottleneck", 3},
                                         {"layer1x1", layer1x1}})},
        CompletionRow{"NoChannels",
                      documentWithLayer({{"dilations", dilations3}, {"activation", "LeakyReLU"}}),
                      documentWithLayer({{"dilations", dilations3}, {"activation", "LeakyReLU"}})},
        CompletionRow{"NoDilations",
                      documentWithLayer({{"channels", 8}, {"activation", "LeakyReLU"}}),
                      documentWithLayer({{"channels", 8}, {"activation", "LeakyReLU"}})},
        CompletionRow{"LayersNotAnArray",
                      json{{"config", {{"layers", shortLayer}}}},
                      json{{"config", {{"layers", shortLayer}}}}},
        CompletionRow{"ConfigNotAnObject", json{{"config", "x"}}, json{{"config", "x"}}}),
    test::rowName);

// 23 dilations, so the count proves one object per dilation rather than a fixed number.
TEST(LayerArrayCompletion, WritesOneLeakyObjectPerDilationWithAFloatSlope)
{
    auto dilations = json::array();
    for (int i = 0; i < 23; ++i)
        dilations.push_back(i + 1);
    auto document =
        documentWithLayer({{"channels", 8}, {"dilations", dilations}, {"activation", "LeakyReLU"}});
    completeLayerArrays(document);

    const auto& layer = document["config"]["layers"][0];
    ASSERT_EQ(layer["activation"].size(), 23u);
    for (const auto& entry : layer["activation"])
    {
        EXPECT_EQ(entry["type"], "LeakyReLU");
        // nlohmann's equality treats an integer and a float of the same value as equal, so the
        // kinds are checked directly: the slope is a float, active is a boolean and groups is an
        // integer.
        EXPECT_TRUE(entry["negative_slope"].is_number_float());
        EXPECT_DOUBLE_EQ(entry["negative_slope"].get<double>(), 0.01);
    }
    EXPECT_TRUE(layer["layer1x1"]["active"].is_boolean());
    EXPECT_TRUE(layer["layer1x1"]["groups"].is_number_integer());
}
} // namespace
} // namespace zorvek
