/*
 * Tests the SlimmableContainer architecture built through neural::build_model_from_json from JSON
 * documents whose submodels are test gain models. They cover choosing a submodel by width, which
 * submodel Reset touches, refused submodel lists, and allocation-free Process. The helpers put
 * documents together with modelDocument and gainDocument and hand back the result typed as
 * ContainerModel.
 */
#include "model_architectures/container/ContainerModel.h"
#include "model_engine/factory/ModelFactory.h"
#include "tests/architectures/TestArchitecture.h"
#include "tests/support/AllocationGuard.h"
#include "tests/support/ThrownMessage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

namespace
{
using zorvek::test::thrownMessage;
using namespace architectures_test;
using nlohmann::json;

json container(json submodels, double rate = -1.0)
{
    return modelDocument("SlimmableContainer", {{"submodels", std::move(submodels)}}, {}, rate);
}

json entry(double maxValue, json config = json::object(), double rate = -1.0)
{
    return json{{"max_value", maxValue}, {"model", gainDocument(std::move(config), rate)}};
}

// Ownership moves from the generic pointer into one of the container type. A model of another type
// is reported as a test failure rather than thrown.
std::unique_ptr<neural::container::ContainerModel> build(const json& document)
{
    registerTestGain();
    auto model = neural::build_model_from_json(document);
    auto* raw = dynamic_cast<neural::container::ContainerModel*>(model.get());
    EXPECT_NE(raw, nullptr);
    model.release();
    return std::unique_ptr<neural::container::ContainerModel>(raw);
}

GainModel& submodel(neural::container::ContainerModel& model, std::size_t i)
{
    // The static_cast holds because every entry these tests build uses gainDocument.
    return static_cast<GainModel&>(*model.Submodels()[i].model);
}

TEST(Container, SelectsBySizeRatioAndResetsTheChosenModelFirst)
{
    auto model = build(container({entry(0.5, {{"gain", 2.0}}), entry(1.0, {{"gain", 3.0}})}));
    // The largest submodel starts active. The ratios listed hold only the first entry's 0.5, not
    // the last one's 1.0.
    EXPECT_EQ(model->ActiveIndex(), 1u);
    EXPECT_EQ(model->WidthRatios(), std::vector<double>{0.5});

    model->Reset(44100.0, 32);
    EXPECT_EQ(submodel(*model, 1).max_buffer_size, 32);
    EXPECT_EQ(submodel(*model, 0).max_buffer_size, 0) << "only the active submodel is reset";

    // 0.3 picks entry 0. It is reset with the earlier 44100 and 32 before use, so gain 2 turns
    // input 1.0 into 2.0.
    model->SelectWidth(0.3);
    EXPECT_EQ(model->ActiveIndex(), 0u);
    EXPECT_EQ(submodel(*model, 0).max_buffer_size, 32);
    EXPECT_EQ(submodel(*model, 0).external_sample_rate, 44100.0);
    Signal in(1, 4, 1.0);
    Signal out(1, 4);
    model->Process(in.get(), out.get(), 4);
    EXPECT_EQ(out.data[0][3], 2.0);

    // Equal to the first max_value, 0.5 still picks entry 1, as NaN does. A negative width picks
    // the smallest entry.
    for (const auto& [value, index] : {std::pair{0.5, 1u},
                                       std::pair{1.0, 1u},
                                       std::pair{2.0, 1u},
                                       std::pair{std::nan(""), 1u},
                                       std::pair{-1.0, 0u}})
    {
        model->SelectWidth(value);
        EXPECT_EQ(model->ActiveIndex(), index) << value;
    }
}

TEST(Container, SelectingTheActiveModelResetsNothing)
{
    // Reset already ran the active submodel, so framesProcessed is positive. Selecting that same
    // model again leaves the count unchanged, which shows no second reset.
    auto model = build(container({entry(0.5), entry(1.0, {{"prewarm", 10}})}));
    model->Reset(48000.0, 16);
    const long frames = submodel(*model, 1).framesProcessed;
    EXPECT_GT(frames, 0);
    model->SelectWidth(0.9);
    EXPECT_EQ(submodel(*model, 1).framesProcessed, frames);
    EXPECT_EQ(model->PrewarmSampleCount(), 10);
}

TEST(Container, RefusesBadSubmodelLists)
{
    struct Row
    {
        json document;
        const char* message;
    };
    // Each row pairs a document with the exact runtime_error message it must raise.
    const Row rows[] = {
        {container(json::array()), "SlimmableContainer: 'submodels' must be a non-empty array"},
        {container(3), "SlimmableContainer: 'submodels' must be a non-empty array"},
        {container({entry(0.5), entry(0.5), entry(1.0)}),
         "ContainerModel: submodels must be sorted by ascending max_value"},
        {container({entry(0.9)}), "ContainerModel: last submodel max_value must be >= 1.0"},
        {container({entry(1.0, json::object(), 44100.0)}, 48000.0),
         "ContainerModel: submodel sample rate mismatch (expected 48000, got 44100)"},
        {container({entry(1.0, {{"out", 2}})}),
         "ContainerModel: submodel 0 must have one input and one output channel"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(thrownMessage<std::runtime_error>([&] { build(row.document); }), row.message)
            << row.document.dump();
    // These errors come from nlohmann json itself: a missing max_value is out_of_range, while a
    // string max_value or a bare number entry is type_error.
    EXPECT_THROW(build(container({json{{"model", gainDocument({})}}})), json::out_of_range);
    EXPECT_THROW(build(container({json{{"max_value", "big"}, {"model", gainDocument({})}}})),
                 json::type_error);
    EXPECT_THROW(build(container({3})), json::type_error);

    // With the container's default rate argument, submodels at 44100 and 48000 are accepted
    // together. A single submodel with no rate is accepted under a 48000 container.
    EXPECT_NO_THROW(build(
        container({entry(0.5, json::object(), 44100.0), entry(1.0, json::object(), 48000.0)})));
    EXPECT_NO_THROW(build(container({entry(1.0)}, 48000.0)));
}

TEST(Container, ProcessForwardsWithoutAllocating)
{
    auto model = build(container({entry(1.0, {{"gain", -1.0}})}));
    model->Reset(48000.0, 64);
    Signal in(1, 64, 0.5);
    Signal out(1, 64);
    // The guard starts after Reset, so only Process is counted. Gain -1 turns 0.5 into -0.5.
    zorvek::test::AllocationGuard guard;
    model->Process(in.get(), out.get(), 64);
    EXPECT_EQ(guard.allocations(), 0u);
    EXPECT_EQ(out.data[0][0], -0.5);
}
} // namespace
