// Model documents from anywhere: each one gives a clear error, or builds within the resource
// budget and then survives every call the model interface allows.

#include "model_engine/dsp/SlimmableModel.h"
#include "model_engine/factory/ModelFactory.h"
#include "tests/architectures/TestArchitecture.h"
#include "tests/support/RowName.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <regex>
#include <string>

namespace
{
using namespace architectures_test;
using nlohmann::json;

/** The smallest general WaveNet: one layer of kernel 3 and dilation 1 over two channels, 28
    weights. */
json smallWaveNetConfig(json dilations = {1}, int kernelSize = 3, json channels = 2)
{
    // A single layer array whose bottleneck follows channels, so one channel value sets both.
    return {{"layers",
             {{{"input_size", 1},
               {"condition_size", 1},
               {"channels", channels},
               {"bottleneck", channels},
               {"dilations", std::move(dilations)},
               {"kernel_size", kernelSize},
               {"activation", "Tanh"},
               {"head_size", 1},
               {"head_bias", true}}}},
            {"head_scale", 1.0}};
}

json smallWaveNet()
{
    // 28 weights fit the default config exactly, so this document builds.
    return modelDocument("WaveNet", smallWaveNetConfig(), randomValues(28, 1, 0.3f));
}

/** A two-layer WaveNet of two channels whose first array may run at width 1 or 2 (42 weights). */
json slimmableWaveNet(json channels = 2)
{
    // Dilations 1 and 2 with kernel 2 give the 42-weight layout that slimmableWaveNet's weight
    // list matches.
    auto config = smallWaveNetConfig({1, 2}, 2, channels);
    // Only the first layer array is marked slimmable.
    config["layers"][0]["slimmable"] = {{"method", "slice_channels_uniform"}};
    return modelDocument("WaveNet", std::move(config), randomValues(42, 2, 0.3f));
}

json sequential(json models)
{
    // Sequential takes no weights of its own; its submodels carry them.
    return modelDocument("Sequential", {{"models", std::move(models)}});
}

/** depth Sequential documents around one small WaveNet. */
json nestedChain(int depth)
{
    json document = smallWaveNet();
    // Each pass wraps the previous document, so depth d puts the WaveNet d + 1 levels down.
    // nestedChain(15) therefore gives 16 levels, the deepest accepted.
    for (int level = 0; level < depth; ++level)
        document = sequential(json::array({std::move(document)}));
    return document;
}

/** A ConvNet of one channel and one block whose look-back (400000 frames) keeps about 54 MB of
    input history, from five weights. */
json longConvNet()
{
    // Five weights by the ConvNet layout: 2 taps and a bias for the block, then a head weight and
    // a head bias. One such model fits the budget, but six of them in one container must be
    // refused together.
    return modelDocument(
        "ConvNet",
        {{"channels", 1}, {"dilations", {400000}}, {"batchnorm", false}, {"activation", "Tanh"}},
        randomValues(5, 3));
}

json container(const std::vector<json>& models)
{
    json submodels = json::array();
    // Submodel i gets max_value (i + 1) / n, spreading the choices evenly up to 1. Two models get
    // 0.5 and 1.0.
    for (std::size_t i = 0; i < models.size(); ++i)
        submodels.push_back(
            {{"max_value", static_cast<double>(i + 1) / models.size()}, {"model", models[i]}});
    return modelDocument("SlimmableContainer", {{"submodels", submodels}});
}

/** A Linear model with one impulse response per input channel. */
json linear(int receptiveField, int inChannels, std::size_t weights)
{
    // Every weight is 0.1. A consistent document needs receptive_field × in_channels weights, as
    // the 8-tap and 3000-tap rows give; the failing rows pass just 1.
    return modelDocument(
        "Linear",
        {{"receptive_field", receptiveField}, {"bias", false}, {"in_channels", inChannels}},
        std::vector<float>(weights, 0.1f));
}

/** Runs a model after Reset(48000, 0) through blocks of every kind the interface allows: empty,
    one frame, odd, and longer than any size it was given, choosing every width of a slimmable
    model on the way. Output must stay finite; a refusal must be a clear exception. */
void driveThroughEveryCall(neural::DSP& model, bool prewarm)
{
    // A maximum block of 0 at Reset makes every non-empty block below longer than announced.
    model.SetPrewarmOnReset(prewarm);
    model.Reset(48000.0, 0);
    // nullptr for models that are not slimmable; those skip width selection.
    auto* slimmable = dynamic_cast<neural::SlimmableModel*>(&model);
    const double ratios[] = {1.0, 0.2, 0.0, 0.7};
    int step = 0;
    // Five blocks against four ratios: the fifth block wraps back to ratio 1.0.
    for (const int frames : {0, 1, 17, 4096, 5000})
    {
        if (slimmable != nullptr)
            slimmable->SelectWidth(ratios[step++ % 4]);
        Signal input(model.in_channels, frames, 0.25);
        Signal output(model.out_channels, frames, 0.0);
        try
        {
            model.Process(input.get(), output.get(), frames);
        }
        catch (const std::runtime_error& refusal)
        {
            // The chain refuses blocks longer than its Reset announced, in so many words.
            EXPECT_STREQ(refusal.what(),
                         "SequentialModel: num_frames exceeds the maximum buffer size provided "
                         "to Reset");
            continue;
        }
        // The output starts at 0.0, so this check catches NaN and infinity, not blocks that write
        // nothing.
        for (const auto& channel : output.data)
            for (const double sample : channel)
                ASSERT_TRUE(std::isfinite(sample)) << frames << " frames";
    }
}

// One case of the suite: the name shown for it, a builder that runs only when its test does, and
// the expected outcome.
struct DocumentRow
{
    const char* name;
    std::function<json()> document;
    /** The whole message of the refusal, or empty when the document must build. A byte count is
        written N: it follows how the layers store their state. */
    std::string error;
};

// gtest prints a parameter through PrintTo, so a failing row shows its name instead of raw bytes.
void PrintTo(const DocumentRow& row, std::ostream* os)
{
    *os << row.name;
}

std::string withoutByteCount(const std::string& message)
{
    // Static, so the pattern is compiled once. Any "needs <digits> bytes" becomes "needs N bytes",
    // so the expected text does not depend on the state layout.
    static const std::regex bytes("needs [0-9]+ bytes");
    return std::regex_replace(message, bytes, "needs N bytes");
}

class HostileDocument : public testing::TestWithParam<DocumentRow>
{};

TEST_P(HostileDocument, IsRefusedClearlyOrBuildsWithinTheBudget)
{
    registerTestGain();
    const auto& row = GetParam();
    const json document = row.document();
    std::unique_ptr<neural::DSP> model;
    try
    {
        // Any exception counts as a refusal, JSON errors included, and its text must equal the
        // row's message.
        model = neural::build_model_from_json(document);
    }
    catch (const std::exception& refusal)
    {
        EXPECT_EQ(withoutByteCount(refusal.what()), row.error);
        return;
    }
    // A document expected to fail must not build; the streamed text marks this case in the output.
    ASSERT_EQ(row.error, "") << "built";
    // Building is not enough: the state and prewarm the model reports must stay within the shared
    // budget.
    EXPECT_LE(model->state_footprint.AtBlock(4096), neural::budget::max_state_bytes);
    EXPECT_LE(model->PrewarmSampleCount(), neural::budget::max_prewarm_samples);
    // Both prewarm settings run on the same model, each starting from its own Reset.
    for (const bool prewarm : {true, false})
        driveThroughEveryCall(*model, prewarm);
}

const std::string prewarmLimit = " samples, more than the 480000 a model may use";

INSTANTIATE_TEST_SUITE_P(
    Rows,
    HostileDocument,
    testing::Values(
        DocumentRow{
            "ChainOfTheSmallWaveNet", [] { return sequential(json::array({smallWaveNet()})); }, ""},
        DocumentRow{"DilationPastTheIntRange",
                    [] {
                        // The prewarm rows follow (kernel − 1) × dilation + 1. Here that is 2 ×
                        // 2000000000 + 1 = 4000000001, past the int range; kernel 2 at 1100000000
                        // gives 1100000001, and kernel 3 at 100000000 gives 200000001.
                        return modelDocument(
                            "WaveNet", smallWaveNetConfig({2000000000}), randomValues(28, 1));
                    },
                    "WaveNet needs a prewarm of 4000000001" + prewarmLimit},
        DocumentRow{"KernelTwoDilationPastHalfTheIntRange",
                    [] {
                        return modelDocument(
                            "WaveNet", smallWaveNetConfig({1100000000}, 2), randomValues(24, 1));
                    },
                    "WaveNet needs a prewarm of 1100000001" + prewarmLimit},
        DocumentRow{"ValidDocumentWithAHugeDilation",
                    [] {
                        return modelDocument(
                            "WaveNet", smallWaveNetConfig({100000000}), randomValues(28, 1));
                    },
                    "WaveNet needs a prewarm of 200000001" + prewarmLimit},
        DocumentRow{"FourThousandChannelsAndOneWeight",
                    [] {
                        // 4000 channels need far more than the single weight given, and that
                        // mismatch is the refusal.
                        return modelDocument(
                            "WaveNet", smallWaveNetConfig({1}, 3, 4000), randomValues(1, 1));
                    },
                    "Weight mismatch: provided 1 weights, but the model expects more."},
        DocumentRow{"LinearWithALongResponseAndOneWeight",
                    [] { return linear(4000000, 1, 1); },
                    "Linear parameter count does not match impulse responses and output biases"},
        DocumentRow{"LinearWithTwentyThousandChannelsAndOneWeight",
                    [] { return linear(1, 20000, 1); },
                    "Linear parameter count does not match impulse responses and output biases"},
        DocumentRow{"LinearWithAMillionChannelsAndOneWeight",
                    [] { return linear(1, 1000000, 1); },
                    "Linear parameter count does not match impulse responses and output biases"},
        DocumentRow{"WaveNetChannelsPastTheIntRange",
                    [] {
                        // 1e10 does not fit an int, so it is refused by name before any weights
                        // are counted.
                        return modelDocument(
                            "WaveNet", smallWaveNetConfig({1}, 3, 1e10), randomValues(28, 1));
                    },
                    "Layer array 0: \"channels\" is out of range"},
        DocumentRow{"SlimmableChannelsPastTheIntRange",
                    [] { return slimmableWaveNet(1e10); },
                    "Layer array 0: \"channels\" is out of range"},
        DocumentRow{"SlimmableWaveNet", [] { return slimmableWaveNet(); }, ""},
        DocumentRow{"ChainsNestedAsDeepAsAllowed", [] { return nestedChain(15); }, ""},
        DocumentRow{"ChainsNestedAThousandDeep",
                    [] { return nestedChain(1000); },
                    "Model documents nest deeper than 16 levels"},
        DocumentRow{"ChainsNestedTwoThousandDeep",
                    [] { return nestedChain(2000); },
                    "Model documents nest deeper than 16 levels"},
        DocumentRow{"LstmAtATerahertz",
                    [] {
                        auto document = modelDocument(
                            "LSTM",
                            {{"num_layers", 1}, {"input_size", 1}, {"hidden_size", 2}},
                            randomValues(4 * 2 * 3 + 6 * 2 + 3, 4));
                        // At a rate of 1e12, half a second is 500000000000 samples, the figure the
                        // message reports.
                        document["sample_rate"] = 1e12;
                        return document;
                    },
                    "LSTM needs a prewarm of 500000000000" + prewarmLimit},
        DocumentRow{"LstmNeedingMoreWeightsThanAnyInteger",
                    [] {
                        // 2000000000 layers of 2000000000 units need about 6.4e28 weights. That is
                        // more than any 64-bit integer holds, so the message gives it in floating
                        // form.
                        return modelDocument("LSTM",
                                             {{"num_layers", 2000000000},
                                              {"input_size", 1},
                                              {"hidden_size", 2000000000}},
                                             randomValues(1, 4));
                    },
                    "LSTM: the weight list holds 1 values, but the model needs 6.4e+28"},
        DocumentRow{"VersionOfThirtyThousandDigits",
                    [] {
                        auto document = smallWaveNet();
                        // The message keeps the first 60 of the repeated digits and reports the
                        // full length: 4 + 30000 = 30004 characters.
                        document["version"] = "0.7." + std::string(30000, '7');
                        return document;
                    },
                    "Model config is an unsupported version 0.7." + std::string(60, '7')
                        + "... (30004 characters)."},
        DocumentRow{"LongLookBackWithinTheBudget", [] { return longConvNet(); }, ""},
        DocumentRow{"WaveNetWithAConditionModel",
                    [] {
                        auto document = smallWaveNet();
                        // A whole WaveNet document nested as condition_dsp must build along with
                        // its host.
                        document["config"]["condition_dsp"] = smallWaveNet();
                        return document;
                    },
                    ""},
        DocumentRow{"Lstm",
                    [] {
                        // 160 weights: 48 + 18 for the first layer (3 units over 1 input and 3
                        // hidden), 72 + 18 for the second (3 + 3 columns), and 3 + 1 for the head.
                        return modelDocument(
                            "LSTM",
                            {{"num_layers", 2}, {"input_size", 1}, {"hidden_size", 3}},
                            randomValues(4 * 3 * 4 + 6 * 3 + 4 * 3 * 6 + 6 * 3 + 4, 5, 0.5f),
                            48000.0);
                    },
                    ""},
        DocumentRow{"LinearDirect", [] { return linear(8, 1, 8); }, ""},
        DocumentRow{"LinearPartitioned",
                    [] {
                        // 3000 taps on the fft implementation, at a training rate of 44100.
                        auto document = linear(3000, 1, 3000);
                        document["config"]["implementation"] = "fft";
                        document["sample_rate"] = 44100.0;
                        return document;
                    },
                    ""},
        DocumentRow{"ContainerOfTwoWaveNets",
                    [] {
                        // Two submodels, at max_value 0.5 and 1.0.
                        return container({smallWaveNet(), slimmableWaveNet()});
                    },
                    ""},
        DocumentRow{"ChoicesAddingUpPastTheBudget",
                    [] { return container(std::vector<json>(6, longConvNet())); },
                    "ConvNet needs N bytes of state, more than the 268435456 a model "
                    "may use"}),
    zorvek::test::rowName);
} // namespace
