/*
 * Tests the Sequential composite by building documents of TestGain children through the factory,
 * where each child's output, frame count and prewarm count are known. The tests cover output
 * order, channel and rate agreement, one error text per document fault, and the block-size bound
 * set by Reset. They also cover the summed prewarm budget, prewarm run once by the chain rather
 * than by each child, and a Process that allocates nothing. build registers TestGain before every
 * factory call, so no test needs setup of its own.
 */
#include "model_architectures/sequential/SequentialModel.h"
#include "model_engine/factory/ModelFactory.h"
#include "tests/architectures/TestArchitecture.h"
#include "tests/support/AllocationGuard.h"
#include "tests/support/ThrownMessage.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace
{
using zorvek::test::thrownMessage;
using namespace architectures_test;
using nlohmann::json;

// Wraps the children in a Sequential document; a rate of -1.0 leaves out the top-level
// sample_rate.
json chain(json models, double rate = -1.0)
{
    return modelDocument("Sequential", {{"models", std::move(models)}}, {}, rate);
}

std::unique_ptr<neural::DSP> build(const json& document)
{
    // The function-local static flag makes registration happen once, so calling this before every
    // build costs nothing further.
    registerTestGain();
    return neural::build_model_from_json(document);
}

void expectError(const json& document, const std::string& message)
{
    // Compares the exact runtime_error text and prints the document on a mismatch, so the failing
    // case is visible.
    EXPECT_EQ(thrownMessage<std::runtime_error>([&] { build(document); }), message)
        << document.dump();
}

TEST(Sequential, ChainsChildrenInOrder)
{
    // Worked: 0.5 x 2 gives 1.0 on channel 0 and 0 on channel 1, which has no input; the second
    // child's gain 3 then gives 3.0 and 0.
    auto model = build(chain({gainDocument({{"gain", 2.0}, {"out", 2}}),
                              gainDocument({{"in", 2}, {"out", 2}, {"gain", 3.0}})}));
    EXPECT_EQ(model->in_channels, 1);
    EXPECT_EQ(model->out_channels, 2);
    model->Reset(48000.0, 8);
    Signal in(1, 8, 0.5);
    // Prefilled with 9.0, so any frame the chain leaves unwritten shows.
    Signal out(2, 8, 9.0);
    model->Process(in.get(), out.get(), 8);
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ(out.data[0][static_cast<std::size_t>(i)], 3.0);
        EXPECT_EQ(out.data[1][static_cast<std::size_t>(i)], 0.0);
    }
}

TEST(Sequential, AdoptsTheFirstKnownRateAndRefusesDisagreement)
{
    // The middle child has no rate; the chain takes 48000 from the first child and the third
    // agrees.
    auto model =
        build(chain({gainDocument({}, 48000.0), gainDocument({}), gainDocument({}, 48000.0)}));
    EXPECT_EQ(model->expected_sample_rate, 48000.0);
    // With no rate anywhere, the chain keeps -1.0.
    EXPECT_EQ(build(chain({gainDocument({})}))->expected_sample_rate, -1.0);
    expectError(chain({gainDocument({}, 48000.0), gainDocument({}, 44100.0)}),
                "SequentialModel: submodel sample rate mismatch (expected 48000, got 44100)");
    // A top-level rate is known before any child, so a child that disagrees with it fails with the
    // same text.
    expectError(chain({gainDocument({}, 44100.0)}, 48000.0),
                "SequentialModel: submodel sample rate mismatch (expected 48000, got 44100)");
}

TEST(Sequential, ReportsEachDocumentFaultWithItsOwnText)
{
    auto withWeights = chain(json::array());
    withWeights["weights"] = {1.0};
    expectError(withWeights,
                "Sequential: top-level weights must be empty; weights belong to the child models");

    auto noModels = chain(json::array());
    noModels["config"] = json::object();
    expectError(noModels, "Sequential: config must contain a 'models' array");
    // An array config is refused in the same words as an object without 'models'.
    noModels["config"] = json::array();
    expectError(noModels, "Sequential: config must contain a 'models' array");

    expectError(chain(json::array()), "Sequential: 'models' must be a non-empty array");
    // An object in place of the array gets the same text as an empty array.
    expectError(chain(json::object()), "Sequential: 'models' must be a non-empty array");

    auto incomplete = gainDocument({});
    incomplete.erase("weights");
    const char* childMessage = "Sequential: each child must be a complete model with version, "
                               "architecture, config, and weights";
    expectError(chain({incomplete}), childMessage);
    // A bare number as a child gets the same message as a child without weights.
    expectError(chain({3}), childMessage);

    // The first child gives 1 channel and the second wants 2, so the pair 0 and 1 is named.
    expectError(chain({gainDocument({{"out", 1}}), gainDocument({{"in", 2}})}),
                "SequentialModel: channel mismatch between submodels 0 and 1 (1 output channels "
                "versus 2 input channels)");

    auto unknownChild = gainDocument({});
    unknownChild["architecture"] = "Foo";
    // An unknown child architecture surfaces the registry's own message, not a Sequential one.
    expectError(chain({gainDocument({}), unknownChild}),
                "No config parser registered for architecture: Foo");
}

TEST(Sequential, RefusesBlocksOutsideTheResetSize)
{
    auto model = build(chain({gainDocument({}), gainDocument({})}));
    model->Reset(48000.0, 16);
    // The buffers hold 17 frames, so the refused call still points at enough memory.
    Signal in(1, 17);
    Signal out(1, 17);
    EXPECT_NO_THROW(model->Process(in.get(), out.get(), 16));
    EXPECT_EQ(thrownMessage<std::runtime_error>([&] { model->Process(in.get(), out.get(), 17); }),
              "SequentialModel: num_frames exceeds the maximum buffer size provided to Reset");
    EXPECT_EQ(thrownMessage<std::runtime_error>([&] { model->Process(in.get(), out.get(), -1); }),
              "SequentialModel: num_frames cannot be negative");
}

TEST(Sequential, PrewarmCountIsTheSumWithinTheBudget)
{
    // The chain's count is 10 + 20 = 30.
    auto small = build(chain({gainDocument({{"prewarm", 10}}), gainDocument({{"prewarm", 20}})}));
    EXPECT_EQ(small->PrewarmSampleCount(), 30);
    // Each child within the budget, the chain past it.
    expectError(chain({gainDocument({{"prewarm", 300000}}), gainDocument({{"prewarm", 200000}})}),
                "SequentialModel needs a prewarm of 500000 samples, more than the 480000 a model "
                "may use");
}

TEST(Sequential, ResetPrewarmsTheWholeChainOnceAndKeepsTheChildFlags)
{
    std::vector<std::unique_ptr<neural::DSP>> children;
    children.push_back(std::make_unique<GainModel>(1, 1, -1.0, 1.0, 100));
    children.push_back(std::make_unique<GainModel>(1, 1, -1.0, 1.0, 50));
    auto* first = static_cast<GainModel*>(children[0].get());
    auto* second = static_cast<GainModel*>(children[1].get());
    // The second child's own flag is off; the chain must keep that flag yet still feed this child
    // during its prewarm.
    second->SetPrewarmOnReset(false);
    neural::sequential::SequentialModel model(std::move(children), -1.0);

    model.Reset(48000.0, 64);
    EXPECT_EQ(first->prewarms, 0) << "no child prewarms alone";
    EXPECT_EQ(second->prewarms, 0);
    EXPECT_TRUE(first->prewarm_on_reset);
    EXPECT_FALSE(second->prewarm_on_reset);
    EXPECT_EQ(first->max_buffer_size, 64);
    // The chain fed 150 samples in whole 64-frame blocks through both children.
    EXPECT_EQ(first->framesProcessed, 192);
    // The second child sees the same 3 x 64 frames although its own flag is off.
    EXPECT_EQ(second->framesProcessed, 192);

    // The chain passes its flag on to the children, and the next Reset feeds nothing, so the count
    // stays at 192.
    model.SetPrewarmOnReset(false);
    EXPECT_FALSE(first->prewarm_on_reset);
    model.Reset(48000.0, 64);
    EXPECT_EQ(first->framesProcessed, 192);
}

TEST(Sequential, OneChildChainMatchesTheChildAndProcessAllocatesNothing)
{
    auto model = build(chain({gainDocument({{"gain", -1.5}})}));
    model->Reset(48000.0, 32);
    Signal in(1, 32, 2.0);
    Signal out(1, 32);
    model->Process(in.get(), out.get(), 32);
    // 2.0 x -1.5 = -3.0, the same as the child alone.
    EXPECT_EQ(out.data[0][31], -3.0);

    auto longer = build(chain({gainDocument({}), gainDocument({}), gainDocument({})}));
    longer->Reset(48000.0, 32);
    // The guard is created after Reset, so only the three-child Process is measured.
    zorvek::test::AllocationGuard guard;
    longer->Process(in.get(), out.get(), 32);
    EXPECT_EQ(guard.allocations(), 0u);
}
} // namespace
