#include "model_architectures/lstm/LSTM.h"
#include "model_engine/factory/ModelFactory.h"
#include "tests/architectures/TestArchitecture.h"
#include "tests/support/AllocationGuard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
using architectures_test::modelDocument;
using architectures_test::randomValues;
using architectures_test::Signal;
using nlohmann::json;

double sigmoid(double z)
{
    return 1.0 / (1.0 + std::exp(-z));
}

/** Direct double-precision reference of an LSTM of `layers` layers of hidden size H on `inputs`
    input channels (x holds them frame by frame): output channel `output` of `outputs`. */
std::vector<double> referenceStackedLstm(const std::vector<float>& w,
                                         int layers,
                                         int inputs,
                                         int h,
                                         const std::vector<double>& x,
                                         int output = 0,
                                         int outputs = 1)
{
    auto at = [&](std::size_t i) { return static_cast<double>(w[i]); };
    const auto hs = static_cast<std::size_t>(h);
    struct Layer
    {
        std::size_t weights, columns;
        std::vector<double> hidden, cell;
    };
    std::vector<Layer> stack;
    std::size_t next = 0;
    for (int k = 0; k < layers; ++k)
    {
        Layer layer{next, static_cast<std::size_t>(k == 0 ? inputs : h) + hs, {}, {}};
        const std::size_t bias = next + 4 * hs * layer.columns;
        for (std::size_t j = 0; j < hs; ++j)
        {
            layer.hidden.push_back(at(bias + 4 * hs + j));
            layer.cell.push_back(at(bias + 5 * hs + j));
        }
        next = bias + 6 * hs;
        stack.push_back(std::move(layer));
    }
    const std::size_t head = next;

    std::vector<double> y;
    for (std::size_t t = 0; t * static_cast<std::size_t>(inputs) < x.size(); ++t)
    {
        std::vector<double> input;
        for (int c = 0; c < inputs; ++c)
            input.push_back(static_cast<float>(x[t * static_cast<std::size_t>(inputs) + c]));
        for (auto& layer : stack)
        {
            const std::size_t width = layer.columns - hs;
            const std::size_t bias = layer.weights + 4 * hs * layer.columns;
            std::vector<double> gates(4 * hs);
            for (std::size_t r = 0; r < gates.size(); ++r)
            {
                const std::size_t row = layer.weights + r * layer.columns;
                double sum = at(bias + r);
                for (std::size_t c = 0; c < width; ++c)
                    sum += at(row + c) * input[c];
                for (std::size_t j = 0; j < hs; ++j)
                    sum += at(row + width + j) * layer.hidden[j];
                gates[r] = sum;
            }
            for (std::size_t j = 0; j < hs; ++j)
                layer.cell[j] = sigmoid(gates[hs + j]) * layer.cell[j]
                                + sigmoid(gates[j]) * std::tanh(gates[2 * hs + j]);
            for (std::size_t j = 0; j < hs; ++j)
                layer.hidden[j] = sigmoid(gates[3 * hs + j]) * std::tanh(layer.cell[j]);
            input = layer.hidden;
        }
        const std::size_t row = head + static_cast<std::size_t>(output) * hs;
        double out =
            at(head + static_cast<std::size_t>(outputs) * hs + static_cast<std::size_t>(output));
        for (std::size_t j = 0; j < hs; ++j)
            out += at(row + j) * input[j];
        y.push_back(out);
    }
    return y;
}

/** The reference of a one-layer, one-input LSTM. */
std::vector<double> referenceLstm(const std::vector<float>& w,
                                  int h,
                                  const std::vector<double>& x,
                                  int output = 0,
                                  int outputs = 1)
{
    return referenceStackedLstm(w, 1, 1, h, x, output, outputs);
}

TEST(LSTM, MatchesADirectReferenceAndAnyBlockSplit)
{
    // Hidden sizes below, across and at whole registers of either instruction set, and wide
    // enough that either stores a frame's gate sums before activating them.
    for (int h : {3, 13, 24, 40})
    {
        const auto weights =
            randomValues(static_cast<std::size_t>(4 * h * (1 + h) + 6 * h + h + 1), 5, 0.8f);
        std::vector<double> x(64);
        for (std::size_t i = 0; i < x.size(); ++i)
            x[i] = std::sin(0.3 * static_cast<double>(i));
        const auto expected = referenceLstm(weights, h, x);

        // Every split gives the same bits: frames the head takes four at a time come out as
        // they do alone.
        std::vector<double> first;
        for (int block : {64, 32, 1, 7})
        {
            auto model = neural::build_model_from_json(modelDocument(
                "LSTM", {{"num_layers", 1}, {"input_size", 1}, {"hidden_size", h}}, weights));
            const auto y = architectures_test::processInBlocks(*model, x, block);
            if (first.empty())
                first = y;
            for (std::size_t i = 0; i < x.size(); ++i)
            {
                ASSERT_NEAR(y[i], expected[i], 1e-5)
                    << "hidden " << h << ", block " << block << " at " << i;
                ASSERT_EQ(y[i], first[i]) << "hidden " << h << ", block " << block << " at " << i;
            }
        }
    }
}

TEST(LSTM, StackedLayersAndWideInputsMatchTheReference)
{
    struct Shape
    {
        int layers, inputs, hidden;
    };
    // Later layers and a wide first layer take their input part through a run-wide product.
    for (const Shape shape : {Shape{2, 1, 13}, Shape{1, 3, 24}, Shape{3, 2, 40}})
    {
        const int h = shape.hidden;
        std::size_t count = static_cast<std::size_t>(h + 1);
        for (int k = 0; k < shape.layers; ++k)
            count += static_cast<std::size_t>(4 * h * ((k == 0 ? shape.inputs : h) + h) + 6 * h);
        const auto weights = randomValues(count, 7, 0.6f);
        constexpr int frames = 72;
        Signal in(shape.inputs, frames);
        std::vector<double> interleaved;
        for (int t = 0; t < frames; ++t)
            for (int c = 0; c < shape.inputs; ++c)
            {
                const double value = std::sin(0.3 * t + c);
                in.data[static_cast<std::size_t>(c)][static_cast<std::size_t>(t)] = value;
                interleaved.push_back(value);
            }
        const auto expected =
            referenceStackedLstm(weights, shape.layers, shape.inputs, h, interleaved);

        auto model = neural::build_model_from_json(modelDocument("LSTM",
                                                                 {{"num_layers", shape.layers},
                                                                  {"input_size", shape.inputs},
                                                                  {"in_channels", shape.inputs},
                                                                  {"hidden_size", h}},
                                                                 weights));
        Signal out(1, frames);
        for (int start = 0; start < frames; start += 40)
        {
            std::vector<double*> from;
            for (auto& channel : in.data)
                from.push_back(channel.data() + start);
            double* to[] = {out.data[0].data() + start};
            model->Process(from.data(), to, std::min(40, frames - start));
        }
        for (int i = 0; i < frames; ++i)
            ASSERT_NEAR(out.data[0][static_cast<std::size_t>(i)],
                        expected[static_cast<std::size_t>(i)],
                        1e-5)
                << shape.layers << " layers, " << shape.inputs << " inputs, hidden " << h << " at "
                << i;
    }
}

TEST(LSTM, EveryOutputOfTheHeadMatchesTheReference)
{
    // 13 hidden units leave a partly padded register in either instruction set: each output's
    // head row must still meet its own weights.
    constexpr int h = 13;
    constexpr int outputs = 3;
    const auto weights = randomValues(
        static_cast<std::size_t>(4 * h * (1 + h) + 6 * h + outputs * (h + 1)), 9, 0.8f);
    auto model = neural::build_model_from_json(modelDocument(
        "LSTM",
        {{"num_layers", 1}, {"input_size", 1}, {"hidden_size", h}, {"out_channels", outputs}},
        weights));
    constexpr int frames = 48;
    Signal in(1, frames);
    for (int i = 0; i < frames; ++i)
        in.data[0][static_cast<std::size_t>(i)] = std::sin(0.2 * i);
    Signal out(outputs, frames);
    model->Process(in.get(), out.get(), frames);
    for (int j = 0; j < outputs; ++j)
    {
        const auto expected = referenceLstm(weights, h, in.data[0], j, outputs);
        for (int i = 0; i < frames; ++i)
            ASSERT_NEAR(out.data[static_cast<std::size_t>(j)][static_cast<std::size_t>(i)],
                        expected[static_cast<std::size_t>(i)],
                        1e-5)
                << "output " << j << " at " << i;
    }
}

/** Weights of a model of `layers` layers of hidden size h on `inputs` inputs with `outputs`
    outputs: each layer's weights, bias and initial states, then the head. */
std::size_t weightCount(int layers, int inputs, int h, int outputs = 1)
{
    std::size_t count = static_cast<std::size_t>(outputs * (h + 1));
    for (int k = 0; k < layers; ++k)
        count += static_cast<std::size_t>(4 * h * ((k == 0 ? inputs : h) + h) + 6 * h);
    return count;
}

std::unique_ptr<neural::DSP>
buildLstm(const std::vector<float>& weights, int layers, int inputs, int h)
{
    return neural::build_model_from_json(modelDocument("LSTM",
                                                       {{"num_layers", layers},
                                                        {"input_size", inputs},
                                                        {"in_channels", inputs},
                                                        {"hidden_size", h}},
                                                       weights));
}

/** The mono output of `inputs` channels (x holds them frame by frame) in blocks of block frames. */
std::vector<double>
processInterleaved(neural::DSP& model, const std::vector<double>& x, int inputs, int block)
{
    const int frames = static_cast<int>(x.size()) / inputs;
    Signal in(inputs, frames);
    for (int t = 0; t < frames; ++t)
        for (int c = 0; c < inputs; ++c)
            in.data[static_cast<std::size_t>(c)][static_cast<std::size_t>(t)] =
                x[static_cast<std::size_t>(t * inputs + c)];
    Signal out(1, frames);
    for (int start = 0; start < frames; start += block)
    {
        std::vector<double*> from;
        for (auto& channel : in.data)
            from.push_back(channel.data() + start);
        double* to[] = {out.data[0].data() + start};
        model.Process(from.data(), to, std::min(block, frames - start));
    }
    return out.data[0];
}

/** The head's reach, |bias| + the sum of |weight|: no output of a state in [-1, 1] exceeds it,
    and an error e in every hidden value moves the output by at most e times it. */
double headScale(const std::vector<float>& weights, int h)
{
    double scale = 0.0;
    for (std::size_t i = weights.size() - static_cast<std::size_t>(h + 1); i < weights.size(); ++i)
        scale += std::fabs(static_cast<double>(weights[i]));
    return scale;
}

/** y against the reference: NaN exactly where the reference is NaN, elsewhere within tolerance. */
void expectMatches(const std::vector<double>& y,
                   const std::vector<double>& expected,
                   double tolerance,
                   const std::string& what)
{
    ASSERT_EQ(y.size(), expected.size()) << what;
    for (std::size_t i = 0; i < y.size(); ++i)
    {
        if (std::isnan(expected[i]))
            ASSERT_TRUE(std::isnan(y[i])) << what << " at " << i << " gave " << y[i];
        else
            ASSERT_NEAR(y[i], expected[i], tolerance) << what << " at " << i;
    }
}

/** One layer of one unit on one input, against values worked out by hand and the reference. */
TEST(LSTM, OneUnitGivesItsFormulasAtTheEdgesOfItsActivations)
{
    struct Case
    {
        const char* what;
        // Input and hidden weights of i, f, g and o; their biases; initial h and c; the head.
        std::vector<float> weights;
        std::vector<double> x;
        std::vector<double> expected;
    };
    constexpr double inf = std::numeric_limits<double>::infinity();
    const std::vector<float> halves{.5, .5, .5, .5, .5, .5, .5, .5, 0, 0, 0, 0, 0, 0, 1, 0};
    const Case cases[] = {
        // tanh(-100) is -1 to the last bit, and s(-4) x -1 must survive however each is formed.
        {"a cell state of -100 under an output gate of s(-4)",
         {0, 0, 0, 0, 0, 0, 0, 0, -20, 20, 0, -4, 0, -100, 1, 0},
         {0.0},
         {-0.01798620996}},
        {"a candidate of -100 under an input gate of s(-4)",
         {0, 0, 0, 0, 0, 0, 0, 0, -4, -20, -100, 20, 0, 0, 1, 0},
         {0.0},
         {-0.01798427064}},
        {"an infinite input saturates every gate",
         halves,
         {inf, 0.0},
         {0.7615941560, 0.3977634408}},
        {"a negative infinite input closes every gate", halves, {-inf, 0.0}, {0.0, 0.0}},
        {"NaN stays from its sample on",
         halves,
         {0.25, std::nan(""), 0.0},
         {0.0350394016, std::nan(""), std::nan("")}},
    };
    for (const Case& c : cases)
    {
        const auto reference = referenceLstm(c.weights, 1, c.x);
        expectMatches(reference, c.expected, 1e-9, std::string("the reference of ") + c.what);
        auto model = buildLstm(c.weights, 1, 1, 1);
        // The activations' bound, 2e-7, and a little for the float arithmetic around them.
        expectMatches(architectures_test::processInBlocks(*model, c.x, 1), reference, 3e-7, c.what);
    }
}

/** A gentle signal of frames x channels values with an outlier of magnitude 60 to 1000, either
    sign, in about one value of seven. */
std::vector<double> signalWithOutliers(int frames, int channels, unsigned seed)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<double> x(static_cast<std::size_t>(frames * channels));
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        x[i] = 0.5 * std::sin(0.21 * static_cast<double>(i));
        if (unit(generator) < 0.15)
            x[i] =
                (unit(generator) < 0.5 ? -60.0 : 60.0) * std::pow(1000.0 / 60.0, unit(generator));
    }
    return x;
}

struct StackShape
{
    int layers, inputs, hidden;
};

/** Each shape on its signal (frame by frame, shape.inputs values each), in every block split,
    against the reference. */
void expectEveryShapeMatches(const std::vector<StackShape>& shapes,
                             const std::function<std::vector<double>(const StackShape&)>& signal,
                             const char* what)
{
    for (const StackShape& shape : shapes)
    {
        const auto weights = randomValues(
            weightCount(shape.layers, shape.inputs, shape.hidden), 11 + shape.hidden, 0.8f);
        const auto x = signal(shape);
        const auto expected =
            referenceStackedLstm(weights, shape.layers, shape.inputs, shape.hidden, x);
        // Hidden values off by the activations' bound, 2e-7, move the output by that times the
        // head's reach; the recurrence may carry about as much again from the frames before.
        const double tolerance = 4e-7 * headScale(weights, shape.hidden);
        for (const int block : {256, 32, 7, 1})
        {
            auto model = buildLstm(weights, shape.layers, shape.inputs, shape.hidden);
            expectMatches(processInterleaved(*model, x, shape.inputs, block),
                          expected,
                          tolerance,
                          std::string(what) + ", " + std::to_string(shape.layers) + " layers of "
                              + std::to_string(shape.hidden) + " on " + std::to_string(shape.inputs)
                              + " inputs, block " + std::to_string(block));
        }
    }
}

TEST(LSTM, InputsFarOutsideTheUsualRangeMatchTheReference)
{
    // Sums far past every clamp, cell states that saturate their tanh while a gate beside them
    // is nearly closed: every product of the cell's arithmetic at its extremes.
    expectEveryShapeMatches(
        {{1, 1, 3}, {1, 1, 17}, {1, 1, 33}, {2, 1, 3}, {2, 1, 17}, {2, 1, 33}, {1, 2, 17}},
        [](const StackShape& shape) { return signalWithOutliers(256, shape.inputs, 3); },
        "outliers");
}

TEST(LSTM, InfiniteInputsSaturateTheGatesAndNaNPropagates)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    // Infinities in runs and alone, in the last input of a frame; the units past the hidden size
    // that fill a register must not carry them into the output.
    const auto infinities = [&](const StackShape& shape) {
        auto x = signalWithOutliers(256, shape.inputs, 5);
        const auto last = static_cast<std::size_t>(shape.inputs - 1);
        for (const auto& [frame, value] : {std::pair{3, inf},
                                           std::pair{40, -inf},
                                           std::pair{41, -inf},
                                           std::pair{42, inf},
                                           std::pair{130, -inf},
                                           std::pair{255, inf}})
            x[static_cast<std::size_t>(frame * shape.inputs) + last] = value;
        return x;
    };
    expectEveryShapeMatches({{1, 1, 1}, {1, 1, 3}, {1, 1, 17}, {1, 1, 33}, {2, 1, 17}, {1, 2, 3}},
                            infinities,
                            "infinities");
    const auto nan = [](const StackShape& shape) {
        auto x = signalWithOutliers(64, shape.inputs, 7);
        x[20] = std::nan("");
        return x;
    };
    expectEveryShapeMatches({{1, 1, 3}, {2, 1, 17}}, nan, "NaN");
}

TEST(LSTM, ConsumesWeightsInTableOrder)
{
    // H = 1, one layer, one input, one output: 4 x 2 + 4 + 1 + 1 + 1 + 1 = 16 weights.
    std::vector<float> weights(16, 0.0f);
    weights[14] = 0.0f;  // head weight
    weights[15] = 0.75f; // head bias
    auto model = neural::build_model_from_json(
        modelDocument("LSTM", {{"num_layers", 1}, {"input_size", 1}, {"hidden_size", 1}}, weights));
    Signal in(1, 1, 1.0);
    Signal out(1, 1);
    model->Process(in.get(), out.get(), 1);
    EXPECT_EQ(out.data[0][0], 0.75);

    weights.pop_back();
    EXPECT_THROW(neural::build_model_from_json(modelDocument(
                     "LSTM", {{"num_layers", 1}, {"input_size", 1}, {"hidden_size", 1}}, weights)),
                 std::runtime_error);
}

TEST(LSTM, WithoutLayersPassesChannelsThroughAndStillReadsTheHead)
{
    auto model = neural::build_model_from_json(modelDocument("LSTM",
                                                             {{"num_layers", 0},
                                                              {"input_size", 2},
                                                              {"hidden_size", 2},
                                                              {"in_channels", 2},
                                                              {"out_channels", 3}},
                                                             std::vector<float>(9, 1.0f)));
    Signal in(2, 2, 0.1);
    Signal out(3, 2, 9.0);
    model->Process(in.get(), out.get(), 2);
    EXPECT_EQ(out.data[0][1], static_cast<double>(0.1f));
    EXPECT_EQ(out.data[1][1], static_cast<double>(0.1f));
    EXPECT_EQ(out.data[2][1], 0.0);
    EXPECT_THROW(
        neural::build_model_from_json(modelDocument(
            "LSTM",
            {{"num_layers", 0}, {"input_size", 1}, {"hidden_size", 2}, {"out_channels", 3}},
            std::vector<float>(8, 1.0f))),
        std::runtime_error);
}

TEST(LSTM, PrewarmCountIsHalfASecondAtTheTrainingRate)
{
    const json config{{"num_layers", 0}, {"input_size", 1}, {"hidden_size", 1}};
    for (const auto& [rate, count] : {std::pair{-1.0, 1},
                                      std::pair{3.0, 1},
                                      std::pair{44100.0, 22050},
                                      std::pair{48000.0, 24000}})
        EXPECT_EQ(neural::build_model_from_json(modelDocument("LSTM", config, {1.0f, 0.0f}, rate))
                      ->PrewarmSampleCount(),
                  count)
            << rate;
}

TEST(LSTM, ResetMovesTheStateOnlyThroughThePrewarm)
{
    const int h = 2;
    const auto weights =
        randomValues(static_cast<std::size_t>(4 * h * (1 + h) + 6 * h + h + 1), 9, 0.8f);
    const json config{{"num_layers", 1}, {"input_size", 1}, {"hidden_size", h}};
    auto run = [&](neural::DSP& model) {
        Signal in(1, 1, 0.0);
        Signal out(1, 1);
        model.Process(in.get(), out.get(), 1);
        return out.data[0][0];
    };
    auto fresh = neural::build_model_from_json(modelDocument("LSTM", config, weights, 100.0));
    auto noPrewarm = neural::build_model_from_json(modelDocument("LSTM", config, weights, 100.0));
    noPrewarm->SetPrewarmOnReset(false);
    noPrewarm->Reset(48000.0, 16);
    EXPECT_EQ(run(*noPrewarm), run(*fresh));

    auto prewarmed = neural::build_model_from_json(modelDocument("LSTM", config, weights, 100.0));
    prewarmed->Reset(48000.0, 16); // 50 samples, fed as four blocks of 16
    auto manual = neural::build_model_from_json(modelDocument("LSTM", config, weights, 100.0));
    Signal silence(1, 64);
    Signal ignored(1, 64);
    manual->Process(silence.get(), ignored.get(), 64);
    EXPECT_EQ(run(*prewarmed), run(*manual));
}

TEST(LSTM, RefusesConfigsItCannotBuild)
{
    struct Row
    {
        json config;
        const char* message;
    };
    const Row rows[] = {
        {{{"num_layers", 1}, {"input_size", 1}, {"hidden_size", 1}, {"in_channels", 0}},
         "Channel counts must be positive"},
        {{{"num_layers", 1}, {"input_size", 1}, {"hidden_size", 1}, {"out_channels", -1}},
         "Channel counts must be positive"},
        {{{"num_layers", 1}, {"input_size", 1}}, "LSTM: config is missing \"hidden_size\""},
        {{{"num_layers", 1}, {"input_size", 1}, {"hidden_size", -2}},
         "LSTM: \"hidden_size\" (-2) must not be negative"},
        {{{"num_layers", 1}, {"input_size", 1}, {"hidden_size", 0}},
         "LSTM: \"hidden_size\" must be at least 1 when there are layers"},
        {{{"num_layers", 1}, {"input_size", 2}, {"hidden_size", 1}},
         "LSTM: in_channels (1) must equal input_size (2)"},
        {{{"num_layers", 1}, {"input_size", 1}, {"hidden_size", 1e12}},
         "LSTM: \"hidden_size\" is out of range"},
        {{{"num_layers", 1}, {"input_size", 1}, {"hidden_size", 40000}},
         "LSTM: the weight list holds 1 values, but the model needs 6400440001"},
    };
    for (const Row& row : rows)
    {
        try
        {
            neural::build_model_from_json(modelDocument("LSTM", row.config, {1.0f}));
            FAIL() << row.config.dump();
        }
        catch (const std::runtime_error& error)
        {
            EXPECT_STREQ(error.what(), row.message) << row.config.dump();
        }
    }
    EXPECT_THROW(neural::build_model_from_json(modelDocument(
                     "LSTM", {{"num_layers", "one"}, {"input_size", 1}, {"hidden_size", 1}}, {})),
                 json::type_error);
    EXPECT_THROW(neural::build_model_from_json(modelDocument("LSTM", json::array({1}), {})),
                 json::type_error);
}

TEST(LSTM, FootprintCoversWhatTheModelAllocates)
{
    struct Shape
    {
        int layers, inputs, hidden, outputs;
    };
    // Later layers read the hidden state, wider than the first layer's input.
    for (const Shape shape :
         {Shape{1, 1, 16, 1}, Shape{3, 1, 24, 1}, Shape{2, 3, 5, 2}, Shape{4, 1, 40, 1}})
    {
        neural::lstm::LSTMConfig config;
        config.num_layers = shape.layers;
        config.input_size = config.in_channels = shape.inputs;
        config.hidden_size = shape.hidden;
        config.out_channels = shape.outputs;
        std::size_t allocated = 0;
        {
            zorvek::test::AllocationGuard guard;
            const neural::lstm::LSTM model(config, 48000.0);
            allocated = guard.bytes();
        }
        const auto claimed = neural::lstm::LSTM::Footprint(config).fixed_bytes
                             + neural::DSP::BaseFootprint(shape.inputs, shape.outputs).fixed_bytes;
        EXPECT_LE(static_cast<std::int64_t>(allocated), claimed)
            << shape.layers << " layers of " << shape.hidden;
    }
}

TEST(LSTM, WeightsAndCellStatesAtTheFloatLimitsKeepTheOutputFinite)
{
    // A hostile document's layer weights, biases and initial cell states near the largest float:
    // the gates saturate instead of turning the state into NaN. The head and the initial hidden
    // state stay small, so that a finite state shows as a finite output.
    for (int h : {13, 24})
    {
        auto weights = randomValues(static_cast<std::size_t>(4 * h * (1 + h) + 6 * h + h + 1), 9);
        const std::size_t layer_values = static_cast<std::size_t>(4 * h * (1 + h) + 4 * h);
        for (std::size_t i = 0; i < weights.size(); ++i)
        {
            const bool initial_hidden = i >= layer_values && i < layer_values + h;
            const bool head = i >= layer_values + 2 * static_cast<std::size_t>(h);
            if (!initial_hidden && !head)
                weights[i] = std::copysign(3e38f, weights[i]);
        }
        auto model = neural::build_model_from_json(modelDocument(
            "LSTM", {{"num_layers", 1}, {"input_size", 1}, {"hidden_size", h}}, weights));
        Signal in(1, 64, 0.5);
        Signal out(1, 64);
        model->Process(in.get(), out.get(), 64);
        for (int i = 0; i < 64; ++i)
            ASSERT_TRUE(std::isfinite(out.data[0][i])) << "hidden " << h << " at " << i;
    }
}

TEST(LSTM, ProcessAllocatesNothing)
{
    const int h = 16;
    const auto weights = randomValues(
        static_cast<std::size_t>(4 * h * (1 + h) + 4 * h * (2 * h) + 12 * h + h + 1), 2, 0.8f);
    auto model = neural::build_model_from_json(
        modelDocument("LSTM", {{"num_layers", 2}, {"input_size", 1}, {"hidden_size", h}}, weights));
    Signal in(1, 256, 0.3);
    Signal out(1, 256);
    zorvek::test::AllocationGuard guard;
    model->Process(in.get(), out.get(), 256);
    EXPECT_EQ(guard.allocations(), 0u);
    EXPECT_TRUE(std::isfinite(out.data[0][255]));
}
} // namespace
