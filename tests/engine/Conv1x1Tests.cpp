/*
 * Checks the Conv1x1 layer, which mixes channels frame by frame with no taps, against the
 * reference convolution with kernel 1. Its input is a row range of a taller matrix, so the column
 * stride differs from the row count. Hand-traced cases pin the weight order and the depthwise
 * form, and other tests check the constructor's messages, short weight lists and that Process
 * allocates nothing once sized. Unlike Conv1D, Process returns its output, and the tests read that
 * result directly.
 */
#include "model_engine/layers/Conv1x1.h"
#include "tests/engine/ConvolutionReference.h"
#include "tests/support/AllocationGuard.h"
#include "tests/support/ThrownMessage.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace
{
using neural::Conv1x1;
using neural::WeightCursor;
using neural::test::ConvShape;
using zorvek::test::thrownMessage;

// Loads the layer and expects the weight list to be used up exactly.
Conv1x1 makeLayer(const ConvShape& shape, const std::vector<float>& weights)
{
    Conv1x1 layer(shape.in, shape.out, shape.bias, shape.groups);
    WeightCursor cursor(weights);
    layer.SetWeights(cursor);
    EXPECT_TRUE(cursor.AtEnd()) << "the layer read " << cursor.Used() << " of " << weights.size();
    return layer;
}

class Conv1x1AgainstReference : public testing::TestWithParam<ConvShape>
{};

TEST_P(Conv1x1AgainstReference, MatchesTheDirectLoopOnARowRangeOfALargerSignal)
{
    const ConvShape shape = GetParam();
    const auto weights = neural::test::randomValues(neural::test::weightCount(shape), 21);
    // The input is rows 2 .. 2 + in of a taller matrix, so its column stride is not its row count.
    const Eigen::MatrixXf tall = neural::test::randomSignal(shape.in + 5, 40, 4);
    // x is a contiguous copy used only for the reference; Process is given the strided row block
    // itself.
    const Eigen::MatrixXf x = tall.middleRows(2, shape.in);
    const Eigen::MatrixXf expected = neural::test::referenceConvolution(shape, weights, x);

    Conv1x1 layer = makeLayer(shape, weights);
    EXPECT_EQ(layer.GetNumWeights(), static_cast<long>(weights.size()));
    layer.SetMaxBufferSize(40);
    // With no history, every call starts again at the signal's first frame, so each result is
    // compared with the first n reference columns.
    for (int n : {40, 17, 1})
    {
        const auto y = layer.Process(tall.middleRows(2, shape.in), n);
        ASSERT_EQ(y.rows(), shape.out);
        ASSERT_EQ(y.cols(), n);
        EXPECT_LT((y - expected.leftCols(n)).cwiseAbs().maxCoeff(), 1e-5f) << "n " << n;
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes,
                         Conv1x1AgainstReference,
                         testing::Values(ConvShape{3, 5, 1, 1, 1, true},
                                         ConvShape{3, 5, 1, 1, 1, false},
                                         ConvShape{2, 2, 1, 1, 2, true},
                                         ConvShape{6, 4, 1, 1, 2, true},
                                         ConvShape{8, 8, 1, 1, 4, false},
                                         ConvShape{8, 1, 1, 1, 1, true},
                                         ConvShape{8, 16, 1, 1, 1, true},
                                         ConvShape{12, 4, 1, 1, 1, false},
                                         ConvShape{5, 9, 1, 1, 1, true}),
                         [](const testing::TestParamInfo<ConvShape>& case_) {
                             // Kernel and dilation are 1 for every 1x1 shape, so names leave them
                             // out.
                             return neural::test::shapeName(case_.param, false);
                         });

TEST(Conv1x1, DocumentOrderIsRowMajor)
{
    // W = [[1 2 3], [4 5 6]]: row-major in the document, column-major in Eigen.
    Conv1x1 layer = makeLayer({3, 2, 1, 1, 1, true}, {1, 2, 3, 4, 5, 6, 10, 20});
    layer.SetMaxBufferSize(1);
    Eigen::MatrixXf x(3, 1);
    x << 1.0f, 0.0f, 0.0f;
    // A unit value in the first input picks out column 0 of W plus bias: 1 + 10 = 11 and 4 + 20 =
    // 24. The third input gives 3 + 10 = 13 and 6 + 20 = 26.
    Eigen::MatrixXf y = layer.Process(x, 1);
    EXPECT_EQ(y(0, 0), 11.0f);
    EXPECT_EQ(y(1, 0), 24.0f);
    x << 0.0f, 0.0f, 1.0f;
    y = layer.Process(x, 1);
    EXPECT_EQ(y(0, 0), 13.0f);
    EXPECT_EQ(y(1, 0), 26.0f);
}

TEST(Conv1x1, DepthwiseScalesEachChannel)
{
    // Two groups of one channel each: the scales 2 and -3 come first, then the biases 0.5 and 1.
    Conv1x1 layer = makeLayer({2, 2, 1, 1, 2, true}, {2.0f, -3.0f, 0.5f, 1.0f});
    EXPECT_TRUE(layer.IsDepthwise());
    layer.SetMaxBufferSize(2);
    Eigen::MatrixXf x(2, 2);
    // The comma initializer fills row by row, so channel 0 is {1, 2} and channel 1 is {3, 4}. That
    // gives 2 × 1 + 0.5 = 2.5, 2 × 2 + 0.5 = 4.5, -3 × 3 + 1 = -8 and -3 × 4 + 1 = -11.
    x << 1.0f, 2.0f, 3.0f, 4.0f;
    const Eigen::MatrixXf y = layer.Process(x, 2);
    EXPECT_EQ(y(0, 0), 2.5f);
    EXPECT_EQ(y(0, 1), 4.5f);
    EXPECT_EQ(y(1, 0), -8.0f);
    EXPECT_EQ(y(1, 1), -11.0f);
}

TEST(Conv1x1, RefusesShapesThatCannotBeBuilt)
{
    struct Row
    {
        int in, out, groups;
        const char* message;
    };
    // In {3, 4, 2} the output count divides evenly, so only the input check can fire.
    const Row rows[] = {
        {6, 3, 2, "out_channels (3) must be divisible by numGroups (2)"},
        {3, 4, 2, "in_channels (3) must be divisible by numGroups (2)"},
        {4, 4, 0, "groups (0) must be at least 1"},
        {-2, 4, 1, "in_channels (-2) must not be negative"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(thrownMessage<std::runtime_error>(
                      [&] { Conv1x1 layer(row.in, row.out, false, row.groups); }),
                  row.message);
}

TEST(Conv1x1, ShortWeightListThrowsWithoutReadingPastItsEnd)
{
    Conv1x1 layer(4, 4, true, 1);
    // 4 × 4 weights plus 4 biases need 20 values; with 19, SetWeights must throw before taking
    // any.
    const std::vector<float> weights(19, 1.0f);
    WeightCursor cursor(weights);
    EXPECT_THROW(layer.SetWeights(cursor), neural::WeightUnderrun);
    EXPECT_EQ(cursor.Used(), 0u);
}

TEST(Conv1x1, ProcessAllocatesNothingOnceSized)
{
    for (const ConvShape& shape : {ConvShape{16, 16, 1, 1, 1, true},
                                   ConvShape{8, 8, 1, 1, 8, true},
                                   ConvShape{8, 4, 1, 1, 2, false},
                                   ConvShape{64, 64, 1, 1, 1, true}})
    {
        Conv1x1 layer =
            makeLayer(shape, neural::test::randomValues(neural::test::weightCount(shape), 1));
        layer.SetMaxBufferSize(4096);
        // Three spare rows make topRows and bottomRows two different strided views of one matrix,
        // alternated between calls. The summed first outputs are checked as finite so the results
        // are used.
        const Eigen::MatrixXf x = neural::test::randomSignal(shape.in + 3, 4096, 2);
        float sum = 0.0f;
        zorvek::test::AllocationGuard guard;
        for (int n : {4096, 1, 511, 64})
        {
            sum += layer.Process(x.topRows(shape.in), n)(0, 0);
            sum += layer.Process(x.bottomRows(shape.in), n)(0, 0);
        }
        EXPECT_EQ(guard.allocations(), 0u) << shape.in << "x" << shape.out;
        EXPECT_TRUE(std::isfinite(sum));
    }
}
} // namespace
