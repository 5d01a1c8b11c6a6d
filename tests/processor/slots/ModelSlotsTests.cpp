#include "processor/slots/EmbeddedModel.h"
#include "processor/slots/ModelSlots.h"
#include "tests/processor/StandInModels.h"
#include "tests/support/AllocationGuard.h"
#include "tests/support/RowName.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

namespace zorvek
{
namespace
{
// The ramp differs per channel: channel c, sample i is 0.001 × (i + 1) × (c + 1), so a shift, swap
// or gain shows up, and no sample is zero.
juce::AudioBuffer<float> ramp(int channels, int samples)
{
    juce::AudioBuffer<float> buffer(channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample(c, i, 0.001f * static_cast<float>(i + 1) * (c + 1));
    return buffer;
}

// Identifies the concrete model class by searching the typeid name of the dynamic type for the
// substring.
bool isA2FastModel(const neural::DSP& model)
{
    return std::strstr(typeid(model).name(), "A2FastModel") != nullptr;
}

TEST(EmbeddedModels, TableHoldsTheTwoDocumentsInOrder)
{
    const auto table = embeddedModels();
    // Both documents come in a fixed order; a slot index follows table order, which
    // ShippedWeightsBuildWhenEmbedded relies on.
    ASSERT_EQ(table.size(), 2u);
    EXPECT_STREQ(table[0].name, "Primary");
    EXPECT_STREQ(table[1].name, "BufferedBypass");
    EXPECT_EQ(std::strlen(table[0].document), 755u);
    EXPECT_EQ(std::strlen(table[1].document), 772u);
    for (const auto& entry : table)
    {
        // A weight count of 0 is allowed here; ShippedWeightsBuildWhenEmbedded shows that such an
        // entry leaves its slot without models.
        EXPECT_TRUE(entry.weightCount == 12146 || entry.weightCount == 0) << entry.weightCount;
        // ordered_json keeps keys in document order, so the lists below check order as well as
        // presence.
        const auto document = nlohmann::ordered_json::parse(entry.document);
        std::vector<std::string> keys;
        for (const auto& item : document.items())
            keys.push_back(item.key());
        EXPECT_EQ(keys,
                  (std::vector<std::string>{"version", "metadata", "architecture", "config"}));
        std::vector<std::string> metadataKeys;
        for (const auto& item : document["metadata"].items())
            metadataKeys.push_back(item.key());
        EXPECT_EQ(metadataKeys,
                  (std::vector<std::string>{"date",
                                            "sample_rate",
                                            "notebook_version",
                                            "training_esr",
                                            "best_epoch",
                                            "architecture",
                                            "loudness",
                                            "stop_reason",
                                            "input_level_dbu",
                                            "output_level_dbu"}));
        // The sample rate sits under metadata, not at the top level.
        EXPECT_FALSE(document.contains("sample_rate"));
        // The documents use the short-form activation string that completeLayerArrays expands.
        EXPECT_EQ(document["config"]["layers"][0]["activation"], "LeakyReLU");
    }
    // Lookup is by exact name, so "primary" in lower case finds nothing.
    EXPECT_EQ(findEmbeddedModel(table, "BufferedBypass"), &table[1]);
    EXPECT_EQ(findEmbeddedModel(table, "primary"), nullptr);
}

struct BuildRow
{
    const char* name;
    double hostRate;
    int channels;
};

void PrintTo(const BuildRow& row, std::ostream* os)
{
    *os << row.name;
}

class ModelSlotBuild : public testing::TestWithParam<BuildRow>
{};

TEST_P(ModelSlotBuild, BothSlotsHoldOneA2ModelPerChannel)
{
    const double rate = GetParam().hostRate;
    const int channels = GetParam().channels;
    test::DelayStandInTable standIn;
    ModelSlots slots;
    slots.modelTable = standIn.table();
    slots.prepare({rate, 512, channels});

    for (unsigned slot = 0; slot < 2; ++slot)
    {
        SCOPED_TRACE(slot);
        ASSERT_TRUE(slots.hasModels(slot));
        ASSERT_EQ(slots.models[slot].size(), static_cast<std::size_t>(channels));
        for (const auto& model : slots.models[slot])
        {
            EXPECT_TRUE(isA2FastModel(*model)) << typeid(*model).name();
            EXPECT_EQ(model->in_channels, 1);
            EXPECT_EQ(model->out_channels, 1);
            EXPECT_EQ(model->max_buffer_size, slots.getInternalBlockSize());
            EXPECT_TRUE(model->prewarm_on_reset);
            EXPECT_TRUE(model->has_input_level);
            EXPECT_FLOAT_EQ(model->input_level_dbu, 5.0f);
        }
        EXPECT_EQ(slots.resamplers[slot].size(),
                  slots.isResampling() ? static_cast<std::size_t>(channels) : 0u);
    }
    // The output levels differ per slot, so a swapped slot would show.
    EXPECT_FLOAT_EQ(slots.model(0, 0)->output_level_dbu, 4.8f);
    EXPECT_FLOAT_EQ(slots.model(1, 0)->output_level_dbu, 4.3f);
}

INSTANTIATE_TEST_SUITE_P(Rows,
                         ModelSlotBuild,
                         testing::Values(BuildRow{"Stereo48k", 48000.0, 2},
                                         BuildRow{"Mono48k", 48000.0, 1},
                                         BuildRow{"Stereo44k", 44100.0, 2},
                                         BuildRow{"Mono96k", 96000.0, 1}),
                         test::rowName);

TEST(ModelSlots, DelayStandInDelaysBySixteenSamplesAt48k)
{
    test::DelayStandInTable standIn;
    ModelSlots slots;
    slots.modelTable = standIn.table();
    slots.prepare({48000.0, 512, 2});

    auto buffer = ramp(2, 512);
    const auto input = buffer;
    slots.process(0, juce::dsp::AudioBlock<float>(buffer));
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 512; ++i)
            ASSERT_NEAR(buffer.getSample(c, i), i < 16 ? 0.0f : input.getSample(c, i - 16), 1e-6f)
                << "channel " << c << " sample " << i;
}

TEST(ModelSlots, ConverterPairsFollowTheSettingsOfEachLoad)
{
    // The filters are designed once per settings and copied: slots reloaded after other rates and
    // block sizes must run exactly like slots that only ever saw the final settings.
    test::DelayStandInTable standIn;
    ModelSlots reused;
    reused.modelTable = standIn.table();
    // The same object goes through four settings; each prepare must rebuild the pairs, with an up
    // half length of rate/1000 truncated, 44 at 44100 Hz and 96 at 96000 Hz.
    for (const auto& [rate, block] : {std::pair{44100.0, 512},
                                      std::pair{96000.0, 512},
                                      std::pair{44100.0, 1024},
                                      std::pair{44100.0, 512}})
    {
        reused.prepare({rate, block, 2});
        ASSERT_EQ(reused.resamplers[1].size(), 2u);
        EXPECT_EQ(reused.resamplers[1][1].up.getHalfLength(), static_cast<int>(rate / 1000.0));
    }
    ModelSlots fresh;
    fresh.modelTable = standIn.table();
    fresh.prepare({44100.0, 512, 2});

    // Three blocks per slot, so state carried between calls is compared too; each buffer is
    // processed again in place, and the two objects must agree bit for bit.
    for (unsigned slot = 0; slot < 2; ++slot)
    {
        auto expected = ramp(2, 512);
        auto actual = expected;
        for (int block = 0; block < 3; ++block)
        {
            fresh.process(slot, juce::dsp::AudioBlock<float>(expected));
            reused.process(slot, juce::dsp::AudioBlock<float>(actual));
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 512; ++i)
                    ASSERT_EQ(actual.getSample(c, i), expected.getSample(c, i))
                        << "slot " << slot << " block " << block << " channel " << c << " sample "
                        << i;
        }
    }
}

TEST(ModelSlots, ShippedWeightsBuildWhenEmbedded)
{
    ModelSlots slots;
    slots.prepare({48000.0, 512, 2});
    for (unsigned slot = 0; slot < 2; ++slot)
    {
        // Whether a slot builds follows its embedded weight count: with any count other than 12146
        // the slot stays empty.
        const bool embedded = embeddedModels()[slot].weightCount == 12146;
        EXPECT_EQ(slots.hasModels(slot), embedded);
        if (embedded)
        {
            EXPECT_TRUE(isA2FastModel(*slots.model(slot, 0)));
        }
    }
}

struct ShapeRow
{
    const char* name;
    int in;
    int out;
    int throwFromReset;
    bool accepted;
};

void PrintTo(const ShapeRow& row, std::ostream* os)
{
    *os << row.name;
}

class ModelSlotShape : public testing::TestWithParam<ShapeRow>
{};

TEST_P(ModelSlotShape, RejectedModelsEmptyTheSlotAndPassAudio)
{
    const auto& row = GetParam();
    test::TableOfOne table("Primary", test::shapeDocument(row.in, row.out, row.throwFromReset));
    for (const double rate : {48000.0, 44100.0})
    {
        SCOPED_TRACE(rate);
        ModelSlots slots;
        slots.modelTable = table.entries;
        slots.prepare({rate, 512, 2});
        // Three inputs, two outputs or a throwing Reset are refused; two inputs with one output
        // are accepted.
        EXPECT_EQ(slots.hasModels(0), row.accepted);
        if (!row.accepted)
        {
            EXPECT_TRUE(slots.models[0].empty());
            EXPECT_TRUE(slots.resamplers[0].empty());
            // A refused slot also reports no converter delay.
            EXPECT_EQ(slots.resamplerDelaySamples(0), 0.0);
        }

        auto buffer = ramp(2, 300);
        const auto input = buffer;
        slots.process(0, juce::dsp::AudioBlock<float>(buffer));
        if (!row.accepted)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 300; ++i)
                    ASSERT_EQ(buffer.getSample(c, i), input.getSample(c, i));
        }
        else if (rate == 48000.0)
        {
            for (int i = 0; i < 300; ++i) // every input pointer is the channel itself
                ASSERT_FLOAT_EQ(buffer.getSample(1, i), 2.0f * input.getSample(1, i));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rows,
                         ModelSlotShape,
                         testing::Values(ShapeRow{"ThreeInputs", 3, 1, 0, false},
                                         ShapeRow{"TwoOutputs", 1, 2, 0, false},
                                         ShapeRow{"TwoInputs", 2, 1, 0, true},
                                         ShapeRow{"ThrowingReset", 1, 1, 1, false}),
                         test::rowName);

TEST(ModelSlots, BadDocumentsAndNamesLeaveTheSlotEmpty)
{
    test::TableOfOne notString("Primary",
                               R"({"version": 5, "architecture": "WaveNet", "config": {}})");
    test::TableOfOne notJson("Primary", "{");
    test::DelayStandInTable standIn;
    for (const auto table : {std::span<const EmbeddedModel>(notString.entries),
                             std::span<const EmbeddedModel>(notJson.entries),
                             standIn.table()})
    {
        ModelSlots slots;
        slots.modelTable = table;
        slots.prepare({44100.0, 512, 2});
        slots.loadModelSlot(0, table.size() == 2 ? "Nope" : "Primary");
        EXPECT_FALSE(slots.hasModels(0));
        // Emptying a slot also drops its converters.
        EXPECT_TRUE(slots.resamplers[0].empty());
    }
}

TEST(ModelSlots, FailingResetOnTheAudioThreadSwitchesTheSlotOff)
{
    test::TableOfOne table(
        "Primary", test::shapeDocument(1, 1, 2)); // the build's Reset passes, the next fails
    ModelSlots slots;
    slots.modelTable = table.entries;
    slots.prepare({48000.0, 512, 2});
    ASSERT_TRUE(slots.hasModels(0));

    // This reset reaches the failing Reset; the slot switches itself off, and later blocks pass
    // through unchanged.
    slots.reset();
    EXPECT_FALSE(slots.hasModels(0));
    auto buffer = ramp(2, 64);
    const auto input = buffer;
    slots.process(0, juce::dsp::AudioBlock<float>(buffer));
    EXPECT_EQ(buffer.getSample(1, 63), input.getSample(1, 63));
}

/** A host the slots are prepared for, with the converter choice and the largest 48 kHz block
    that follow from it. */
struct SpecRow
{
    const char* name;
    double hostRate;
    int hostBlock;
    bool resampling;
    int internalBlock;
};

void PrintTo(const SpecRow& row, std::ostream* os)
{
    *os << row.name;
}

class ModelSlotSpec : public testing::TestWithParam<SpecRow>
{};

TEST_P(ModelSlotSpec, SizesFollowTheHostAndEveryBlockRunsWithoutAllocating)
{
    const auto& row = GetParam();
    test::DelayStandInTable standIn;
    ModelSlots slots;
    slots.modelTable = standIn.table();
    slots.prepare({row.hostRate, row.hostBlock, 2});
    EXPECT_EQ(slots.isResampling(), row.resampling);
    // The internal block depends on the host: 512 at 44100 Hz gives 566, and 777 at 96000 Hz gives
    // 397. Within half a hertz of 48 kHz no converters run, and the internal block equals the host
    // block.
    EXPECT_EQ(slots.getInternalBlockSize(), row.internalBlock);
    for (unsigned slot = 0; slot < 2; ++slot)
    {
        ASSERT_TRUE(slots.hasModels(slot));
        EXPECT_EQ(slots.resamplers[slot].size(), row.resampling ? 2u : 0u);
        for (const auto& model : slots.models[slot])
            EXPECT_EQ(model->max_buffer_size, row.internalBlock);
    }

    auto buffer = ramp(2, row.hostBlock);
    const auto block = [&buffer](int size) {
        return juce::dsp::AudioBlock<float>(buffer).getSubBlock(0, (std::size_t)size);
    };
    test::AllocationGuard guard;
    // Besides the full block, the sizes include 1, 17, 0 and 333, so partial and empty blocks go
    // through the same allocation-free path; slot 1 is run through runModelSlot at a 4 dBu level.
    for (const int size : {row.hostBlock, 1, 17, 0, 333, row.hostBlock})
    {
        slots.process(0, block(size));
        slots.runModelSlot(1, block(size), 4.0f);
    }
    slots.reset();
    slots.runModelSlot(0, block(row.hostBlock), 4.0f);
    EXPECT_EQ(guard.allocations(), 0u);
    // After the reset the slot must still hold its models.
    EXPECT_TRUE(slots.hasModels(0));
}

TEST_P(ModelSlotSpec, LargestHostBlocksLoseNoSamples)
{
    // Too small a 48 kHz block makes the converters drop samples only when whole host blocks
    // arrive; split into small blocks the same signal must come out alike.
    const auto& row = GetParam();
    test::DelayStandInTable standIn;
    // Two identical mono setups at the same host settings: one is given whole host blocks, the
    // other blocks of 1, 17, 100 and 255 in turn.
    ModelSlots whole, split;
    for (auto* slots : {&whole, &split})
    {
        slots->modelTable = standIn.table();
        slots->prepare({row.hostRate, row.hostBlock, 1});
    }

    const int length = 6 * row.hostBlock;
    juce::AudioBuffer<float> expected(1, length);
    for (int i = 0; i < length; ++i)
        expected.setSample(0, i, 0.5f * std::sin(0.01f * static_cast<float>(i)));
    auto actual = expected;
    const auto run = [](ModelSlots& slots, juce::AudioBuffer<float>& signal, int from, int size) {
        slots.process(
            0,
            juce::dsp::AudioBlock<float>(signal).getSubBlock((std::size_t)from, (std::size_t)size));
    };
    // The whole-block run writes into actual, and the split run below writes into expected.
    for (int from = 0; from < length; from += row.hostBlock)
        run(whole, actual, from, row.hostBlock);
    const int splits[] = {1, 17, 100, 255};
    for (int from = 0, b = 0; from < length; ++b)
    {
        const int size = std::min(splits[b % 4], length - from);
        run(split, expected, from, size);
        from += size;
    }
    for (int i = 0; i < length; ++i)
        ASSERT_NEAR(actual.getSample(0, i), expected.getSample(0, i), 1e-5f) << "sample " << i;
}

/** A document of another architecture than the shipped A2 one, with its weights kept apart as the
    embedded ones are. */
struct OtherArchitecture
{
    const char* name;
    nlohmann::json document;
    std::size_t weightCount;
};

void PrintTo(const OtherArchitecture& row, std::ostream* os)
{
    *os << row.name;
}

class ModelSlotOtherArchitecture : public testing::TestWithParam<OtherArchitecture>
{};

TEST_P(ModelSlotOtherArchitecture, ResetOnTheAudioThreadAllocatesNothing)
{
    // The output guard resets the models on the audio thread; for every architecture but A2 that
    // runs the base prewarm, whose silent blocks must outlive the load's Reset.
    const auto& row = GetParam();
    // The table entry stores pointers to this text and these weights, so both stay alive in locals
    // for the whole test.
    const std::string text = row.document.dump();
    // Every weight is 0.05; the values do not matter here, only that a model of this architecture
    // builds.
    const std::vector<float> weights(row.weightCount, 0.05f);
    const std::array<EmbeddedModel, 1> table{
        {{"Primary", text.c_str(), weights.data(), static_cast<int>(weights.size())}}};
    ModelSlots slots;
    slots.modelTable = table;
    slots.prepare({48000.0, 512, 2});
    ASSERT_TRUE(slots.hasModels(0));
    EXPECT_FALSE(isA2FastModel(*slots.model(0, 0)));
    // The prewarm is longer than one 512-sample block, so the reset has to run several blocks.
    EXPECT_GT(slots.model(0, 0)->PrewarmSampleCount(), 512);
    auto buffer = ramp(2, 512);

    // The guard covers a block, a reset that prewarms, and another block.
    test::AllocationGuard guard;
    slots.process(0, juce::dsp::AudioBlock<float>(buffer));
    slots.reset();
    slots.process(0, juce::dsp::AudioBlock<float>(buffer));
    EXPECT_EQ(guard.allocations(), 0u);
    EXPECT_TRUE(slots.hasModels(0));
}

// One WaveNet layer array with two channels, kernel size 3, Tanh and a one-channel head, taking
// the given dilations.
nlohmann::json layerArray(nlohmann::json dilations)
{
    return {{"input_size", 1},
            {"condition_size", 1},
            {"channels", 2},
            {"dilations", std::move(dilations)},
            {"kernel_size", 3},
            {"activation", "Tanh"},
            {"head_size", 1},
            {"head_bias", true}};
}

// Rows cover LSTM, ConvNet and WaveNet documents, each with its weight count written as a sum of
// per-part sizes.
INSTANTIATE_TEST_SUITE_P(
    Rows,
    ModelSlotOtherArchitecture,
    testing::Values(
        // Half a second of prewarm at its 48 kHz training rate, through the base prewarm.
        OtherArchitecture{"Lstm",
                          {{"version", "0.5.4"},
                           {"architecture", "LSTM"},
                           {"sample_rate", 48000},
                           {"config", {{"num_layers", 1}, {"input_size", 1}, {"hidden_size", 4}}}},
                          4 * 4 * 5 + 6 * 4 + 5},
        OtherArchitecture{"ConvNet",
                          {{"version", "0.5.4"},
                           {"architecture", "ConvNet"},
                           {"config",
                            {{"channels", 2},
                             {"dilations", {1, 300, 600}},
                             {"batchnorm", false},
                             {"activation", "Tanh"}}}},
                          (2 * 2 + 2) + 2 * (2 * 2 * 2 + 2) + 3},
        // The general path keeps history snapshots instead.
        OtherArchitecture{
            "WaveNet",
            {{"version", "0.5.4"},
             {"architecture", "WaveNet"},
             {"config", {{"layers", {layerArray({1, 100, 500})}}, {"head_scale", 1.0}}}},
            2 + 3 * 22 + 3 + 1}),
    test::rowName);

// 48000 Hz and 48000.4 Hz run without converters, with the host block as the internal block, while
// 47999.4 Hz already resamples; the odd host blocks 1023, 777 and 601 give internal blocks of
// 1122, 397 and 1317.
INSTANTIATE_TEST_SUITE_P(Hosts,
                         ModelSlotSpec,
                         testing::Values(SpecRow{"At48000", 48000.0, 512, false, 512},
                                         SpecRow{"At44100", 44100.0, 512, true, 566},
                                         SpecRow{"At96000", 96000.0, 512, true, 264},
                                         SpecRow{"At44100Odd", 44100.0, 1023, true, 1122},
                                         SpecRow{"At96000Odd", 96000.0, 777, true, 397},
                                         SpecRow{"At22050Odd", 22050.0, 601, true, 1317},
                                         SpecRow{"WithinHalfHzOf48000", 48000.4, 513, false, 513},
                                         SpecRow{"JustPastHalfHzOf48000", 47999.4, 513, true, 522}),
                         test::rowName);
} // namespace
} // namespace zorvek
