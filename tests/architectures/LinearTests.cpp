/*
 * Tests for the Linear convolution model, built from JSON documents through the model factory.
 * Small helpers wrap a config and a flat weight vector into a model, feed channel-major signals
 * through Process in blocks, and measure the largest output difference against a reference. The
 * tests compare direct output with a hand-written sum, and partitioned FFT output with direct
 * output. They also check automatic implementation choice and stage layout, resampling on Reset,
 * clearing of state, the type and text of each error, and that Process does not allocate. Each
 * model is Reset with a processing rate and maximum block size before Process is called.
 */
#include "model_architectures/linear/Linear.h"
#include "model_engine/factory/ModelFactory.h"
#include "tests/architectures/TestArchitecture.h"
#include "tests/support/AllocationGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>

namespace
{
using architectures_test::modelDocument;
using architectures_test::randomValues;
using architectures_test::Signal;
using nlohmann::json;

// A rate of -1 leaves the training sample rate unknown, which the error table below treats as a
// valid value; such models keep their weights unchanged at any processing rate.
std::unique_ptr<neural::DSP>
buildLinear(json config, const std::vector<float>& weights, double rate = -1.0)
{
    return neural::build_model_from_json(modelDocument("Linear", std::move(config), weights, rate));
}

neural::Linear& asLinear(const std::unique_ptr<neural::DSP>& model)
{
    // The reference form of dynamic_cast throws std::bad_cast if the factory built some other DSP,
    // so a wrong architecture fails loudly instead of giving a null pointer.
    return dynamic_cast<neural::Linear&>(*model);
}

/** Runs the model over channel-major input in blocks of blockSize (the last one shorter). */
std::vector<std::vector<double>> run(neural::DSP& model, Signal& input, int blockSize)
{
    // The frame count comes from the first input channel, so input needs at least one channel, and
    // every channel must be at least that long.
    const int frames = static_cast<int>(input.data.front().size());
    Signal output(model.out_channels, frames);
    std::vector<double*> in(input.pointers.size());
    std::vector<double*> out(output.pointers.size());
    // Each pass offsets every channel pointer by start; 300 frames in blocks of 64 run as four
    // blocks of 64 and a final block of 44.
    for (int start = 0; start < frames; start += blockSize)
    {
        for (std::size_t c = 0; c < in.size(); ++c)
            in[c] = input.pointers[c] + start;
        for (std::size_t c = 0; c < out.size(); ++c)
            out[c] = output.pointers[c] + start;
        model.Process(in.data(), out.data(), std::min(blockSize, frames - start));
    }
    return output.data;
}

// Channel c is seeded with seed + 17c, so channels differ but repeat from run to run; seed 5 gives
// channels seeded 5, 22 and 39.
Signal randomSignal(int channels, int frames, unsigned seed)
{
    Signal signal(channels, frames);
    for (int c = 0; c < channels; ++c)
    {
        const auto values =
            randomValues(static_cast<std::size_t>(frames), seed + 17u * unsigned(c));
        std::copy(values.begin(), values.end(), signal.data[static_cast<std::size_t>(c)].begin());
    }
    return signal;
}

// Returns the largest absolute sample difference and sets peak to the largest magnitude in b, the
// reference, so callers can set a tolerance relative to signal level; a and b must have the same
// shape.
double peakDifference(const std::vector<std::vector<double>>& a,
                      const std::vector<std::vector<double>>& b,
                      double& peak)
{
    double difference = 0.0;
    peak = 0.0;
    for (std::size_t c = 0; c < a.size(); ++c)
        for (std::size_t n = 0; n < a[c].size(); ++n)
        {
            difference = std::max(difference, std::abs(a[c][n] - b[c][n]));
            peak = std::max(peak, std::abs(b[c][n]));
        }
    return difference;
}

// Each row gives input channels, output channels, impulse response count and bias count. Weights
// hold the responses back to back, followed by the biases.
TEST(Linear, DirectMatchesNaiveConvolutionForEveryChannelLayout)
{
    struct Row
    {
        int in, out, responses, biases;
    };
    for (const Row row : {Row{1, 1, 1, 1}, Row{2, 2, 1, 1}, Row{1, 3, 3, 3}, Row{3, 1, 3, 1}})
    {
        SCOPED_TRACE(std::to_string(row.in) + " in, " + std::to_string(row.out) + " out");
        const int taps = 37;
        const int frames = 300;
        // For row {1,3,3,3}, that is 37*3 + 3 = 114 weights, with the bias for output 2 at index
        // 113.
        auto weights = randomValues(static_cast<std::size_t>(taps * row.responses + row.biases), 3);
        auto model = buildLinear({{"receptive_field", taps},
                                  {"bias", true},
                                  {"in_channels", row.in},
                                  {"out_channels", row.out}},
                                 weights);
        // With only 37 taps, automatic selection is expected to choose direct convolution.
        model->Reset(48000.0, 64);
        EXPECT_EQ(asLinear(model).ActiveImplementation(), neural::linear::direct);
        auto input = randomSignal(row.in, frames, 5);
        const auto output = run(*model, input, 64);

        // Pair p links an input, a response and an output; any side with a single member is
        // shared, so its index stays 0.
        for (int p = 0; p < std::max(row.in, row.out); ++p)
        {
            const int in = row.in == 1 ? 0 : p;
            const int ir = row.responses == 1 ? 0 : p;
            const int out = row.out == 1 ? 0 : p;
            for (int n = 0; n < frames; ++n)
            {
                // With one output, the bias is added only for the first pair, so the bias is not
                // counted once per input.
                double expected = p == 0 || row.out > 1 ? weights[static_cast<std::size_t>(
                                      taps * row.responses + (row.biases == 1 ? 0 : out))]
                                                        : 0.0;
                // The sum stops at frame 0, so the model must treat samples before the start as
                // silence.
                for (int t = 0; t <= std::min(n, taps - 1); ++t)
                    expected +=
                        double(weights[static_cast<std::size_t>(ir * taps + t)])
                        * input.data[static_cast<std::size_t>(in)][static_cast<std::size_t>(n - t)];
                // Inputs summed into one output are checked once, on the last pair.
                if (row.out == 1 && row.in > 1)
                    continue;
                EXPECT_NEAR(output[static_cast<std::size_t>(out)][static_cast<std::size_t>(n)],
                            expected,
                            1e-4);
            }
        }
        // Row {3,1,3,1}: output 0 = bias weights[111] + the sum over inputs p of response p
        // (weights[37p .. 37p+36]) convolved with input p.
        if (row.out == 1 && row.in > 1)
            for (int n = 0; n < frames; ++n)
            {
                double expected = weights.back();
                for (int p = 0; p < row.in; ++p)
                    for (int t = 0; t <= std::min(n, taps - 1); ++t)
                        expected += double(weights[static_cast<std::size_t>(p * taps + t)])
                                    * input.data[static_cast<std::size_t>(p)]
                                                [static_cast<std::size_t>(n - t)];
                EXPECT_NEAR(output[0][static_cast<std::size_t>(n)], expected, 1e-4);
            }
    }
}

// The same weights are run through a forced FFT build and a forced direct build ("Legacy"), and
// outputs must agree within a tolerance relative to peak level.
TEST(Linear, PartitionedMatchesDirectForAnyBlockSplitting)
{
    struct Row
    {
        int taps, blockSize, out;
    };
    for (const Row row : {Row{1025, 1, 1},
                          Row{1025, 7, 2},
                          Row{3000, 64, 1},
                          Row{5000, 333, 1},
                          Row{9001, 512, 1},
                          Row{100, 5, 1}})
    {
        SCOPED_TRACE(std::to_string(row.taps) + " taps, blocks of "
                     + std::to_string(row.blockSize));
        const auto weights = randomValues(static_cast<std::size_t>(row.taps * row.out), 11);
        const json base{{"receptive_field", row.taps}, {"bias", false}, {"out_channels", row.out}};
        json fftConfig = base;
        fftConfig["implementation"] = "FFT";
        json directConfig = base;
        directConfig["implementation"] = "Legacy";
        auto fft = buildLinear(fftConfig, weights);
        auto direct = buildLinear(directConfig, weights);
        fft->Reset(48000.0, row.blockSize);
        direct->Reset(48000.0, row.blockSize);
        ASSERT_EQ(asLinear(fft).ActiveImplementation(), neural::linear::partitioned_fft);
        ASSERT_EQ(asLinear(direct).ActiveImplementation(), neural::linear::direct);

        // For 1025 taps that is 3852 frames, several full response lengths plus a partial block,
        // so every stage sees both a filled and a partly filled history.
        const int frames = 3 * row.taps + 777;
        auto input = randomSignal(1, frames, 23);
        const auto expected = run(*direct, input, row.blockSize);
        double peak = 0.0;
        const double difference = peakDifference(run(*fft, input, row.blockSize), expected, peak);
        // A nonzero peak shows the output is not silent, which would make the relative check below
        // pass trivially.
        EXPECT_GT(peak, 0.0);
        EXPECT_LT(difference, 1e-5 * peak);

        // Uneven splitting through the same convolver state machine gives the same output.
        fft->Reset(48000.0, row.blockSize);
        const int frameCount = frames;
        Signal output(row.out, frameCount);
        std::mt19937 generator(7);
        // Sizes include 0, so Process must accept empty calls without disturbing the stream; a
        // zero-size call does not advance start.
        std::uniform_int_distribution<int> sizes(0, row.blockSize);
        for (int start = 0; start < frameCount;)
        {
            const int size = std::min(sizes(generator), frameCount - start);
            double* in[] = {input.pointers[0] + start};
            std::vector<double*> out;
            for (auto* channel : output.pointers)
                out.push_back(channel + start);
            fft->Process(in, out.data(), size);
            start += size;
        }
        // peak is written again here from the same reference, so it has the same value as before.
        const double splitDifference = peakDifference(output.data, expected, peak);
        EXPECT_LT(splitDifference, 1e-5 * peak);
    }
}

// The table is read straight after building, without Reset; 1024 taps stays direct and 1025
// switches to partitioned.
TEST(Linear, AutoModeAndStageLayoutFollowTheTable)
{
    auto make = [](int taps) {
        return buildLinear({{"receptive_field", taps}, {"bias", false}},
                           std::vector<float>(static_cast<std::size_t>(taps), 0.0f));
    };
    EXPECT_EQ(asLinear(make(1024)).ActiveImplementation(), neural::linear::direct);

    auto model = make(1025);
    const auto* convolver = asLinear(model).Convolver();
    ASSERT_NE(convolver, nullptr);
    EXPECT_EQ(convolver->HeadLength(), 128);
    EXPECT_EQ(convolver->OutputRingLength(), 2048);
    const auto layout = convolver->StageLayout();
    ASSERT_EQ(layout.size(), 3u);
    // Each row is {first tap, block length, block count}: the head covers taps 0..127; the first
    // stage covers 128..511 (3×128); the second covers 512..1023 (2×256); the third covers
    // 1024..1535 (1×512), which reaches past tap 1024.
    const int expected[3][3] = {{128, 128, 3}, {512, 256, 2}, {1024, 512, 1}};
    for (std::size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(layout[i].first_tap, expected[i][0]);
        EXPECT_EQ(layout[i].block_length, expected[i][1]);
        EXPECT_EQ(layout[i].block_count, expected[i][2]);
    }

    auto large = make(48000);
    EXPECT_EQ(asLinear(large).Convolver()->HeadLength(), 64);
    EXPECT_EQ(asLinear(large).Convolver()->StageLayout().back().block_length, 4096);
    EXPECT_EQ(asLinear(large).Convolver()->StageLayout().back().block_count, 10);
}

TEST(Linear, ImpulseAtTap5000DelaysTheInput)
{
    // A single unit tap at 5000 means the output must be the input delayed by 5000 frames, which
    // places the tap well beyond the head in a later stage.
    std::vector<float> weights(48000, 0.0f);
    weights[5000] = 1.0f;
    auto model = buildLinear({{"receptive_field", 48000}, {"bias", false}}, weights);
    model->Reset(48000.0, 256);
    auto input = randomSignal(1, 6000, 31);
    const auto output = run(*model, input, 256);
    for (int n = 0; n < 6000; ++n)
        ASSERT_NEAR(output[0][static_cast<std::size_t>(n)],
                    n < 5000 ? 0.0 : input.data[0][static_cast<std::size_t>(n - 5000)],
                    1e-5)
            << "frame " << n;
}

// The training rate is given as 48000, so each Reset at another rate is expected to rescale the
// response length and amplitude.
TEST(Linear, ResetResamplesImpulseResponsesToTheProcessingRate)
{
    // A smooth response that fades in and out, so interpolation keeps its sum.
    std::vector<float> weights(1000);
    for (std::size_t t = 0; t < weights.size(); ++t)
    {
        // The squared sine window is zero at both ends, so the response starts and ends smoothly.
        const double fade = std::sin(3.141592653589793 * double(t) / 999.0);
        weights[t] = static_cast<float>(fade * fade * std::cos(0.02 * double(t)));
    }
    const double dcGain = std::accumulate(weights.begin(), weights.end(), 0.0);
    auto model = buildLinear({{"receptive_field", 1000}, {"bias", false}}, weights, 48000.0);
    auto& linear = asLinear(model);
    EXPECT_TRUE(model->AdaptsToSampleRate());

    // Doubling the rate doubles the length to 2000 and halves each tap, which keeps the sum of
    // taps (the DC gain); 2000 taps also exceeds the direct limit, so FFT is chosen.
    model->Reset(96000.0, 64);
    const auto& doubled = linear.ImpulseResponses().front();
    ASSERT_EQ(doubled.size(), 2000u);
    EXPECT_FLOAT_EQ(doubled[0], 0.5f * weights[0]);
    EXPECT_FLOAT_EQ(doubled[2], 0.5f * weights[1]); // even taps land on the original ones
    EXPECT_NEAR(std::accumulate(doubled.begin(), doubled.end(), 0.0), dcGain, 1e-3);
    EXPECT_EQ(linear.ActiveImplementation(), neural::linear::partitioned_fft);

    model->Reset(44100.0, 64);
    // 1000 × 44100 / 48000 = 918.75, rounded up.
    EXPECT_EQ(linear.ImpulseResponses().front().size(), 919u); // ceil(918.75)
    EXPECT_NEAR(std::accumulate(linear.ImpulseResponses().front().begin(),
                                linear.ImpulseResponses().front().end(),
                                0.0),
                dcGain,
                1e-3);

    // Returning to the training rate must restore the original taps exactly, and the direct
    // implementation with them.
    model->Reset(48000.0, 64);
    EXPECT_EQ(linear.ImpulseResponses().front(), weights);
    EXPECT_EQ(linear.ActiveImplementation(), neural::linear::direct);

    // No rate argument, so the training rate is unknown: Reset at 96000 leaves the four taps as
    // given.
    auto unknownRate = buildLinear({{"receptive_field", 4}, {"bias", false}}, {1, 2, 3, 4});
    unknownRate->Reset(96000.0, 16);
    EXPECT_FALSE(unknownRate->AdaptsToSampleRate());
    EXPECT_EQ(asLinear(unknownRate).ImpulseResponses().front(), (std::vector<float>{1, 2, 3, 4}));
}

TEST(Linear, ResetRestartsFromSilence)
{
    // The lower-case implementation names are accepted here, alongside "FFT" and "Legacy" above.
    for (const char* method : {"direct", "fft"})
    {
        SCOPED_TRACE(method);
        auto model =
            buildLinear({{"receptive_field", 2000}, {"bias", false}, {"implementation", method}},
                        randomValues(2000, 3));
        model->Reset(48000.0, 128);
        auto noise = randomSignal(1, 1000, 9);
        run(*model, noise, 128);
        // After noise has filled the history, Reset must clear it: 3000 silent frames, more than
        // the 2000 taps, must give exact zeros, not merely near-zero values.
        model->Reset(48000.0, 128);
        Signal silence(1, 3000);
        for (const auto& channel : run(*model, silence, 128))
            for (double v : channel)
                ASSERT_EQ(v, 0.0);
    }
}

// Each row names the exact exception text and the category its type must fall into.
TEST(Linear, ErrorsCarryTheirTypeAndMessage)
{
    using Check = std::function<void()>;
    struct Row
    {
        const char* message;
        Check action;
        enum Kind
        {
            runtime,
            invalid,
            length,
            type
        } kind;
    };
    const auto one = [] {
        // A 4-tap model with a known training rate of 48000, so Reset at other rates resamples it.
        return buildLinear({{"receptive_field", 4}, {"bias", false}}, {1, 0, 0, 0}, 48000.0);
    };
    const std::vector<Row> rows{
        {"Linear requires equal channel counts or one input/output channel",
         [] {
             buildLinear(
                 {{"receptive_field", 1}, {"bias", false}, {"in_channels", 2}, {"out_channels", 3}},
                 {1, 1, 1});
         },
         Row::runtime},
        {"Linear parameter count does not match impulse responses and output biases",
         [] {
             buildLinear({{"receptive_field", 4}, {"bias", true}}, {1, 0, 0, 0});
         },
         Row::runtime},
        {"Channel counts must be positive",
         [] {
             buildLinear({{"receptive_field", 1}, {"bias", false}, {"in_channels", 0}}, {1});
         },
         Row::runtime},
        {"Unsupported Linear implementation: Fast",
         [] {
             buildLinear({{"receptive_field", 1}, {"bias", false}, {"implementation", "Fast"}},
                         {1});
         },
         Row::runtime},
        {"[json.exception.type_error.302] type must be boolean, but is number",
         [] {
             buildLinear({{"receptive_field", 1}, {"bias", 1}}, {1});
         },
         Row::type},
        {"[json.exception.type_error.302] type must be string, but is number",
         [] {
             buildLinear({{"receptive_field", 1}, {"bias", false}, {"implementation", 2}}, {1});
         },
         Row::type},
        {"Linear processing sample rate must be finite and positive",
         [&] { one()->Reset(std::nan(""), 16); },
         Row::invalid},
        {"Linear processing sample rate must be finite and positive",
         [&] { one()->Reset(0.0, 16); },
         Row::invalid},
        {"Linear training sample rate must be finite and positive, or unknown (-1)",
         [] {
             // This action both builds and resets, so the row passes whichever of the two reports
             // the bad rate.
             buildLinear({{"receptive_field", 1}, {"bias", false}}, {1}, -2.0)->Reset(48000.0, 16);
         },
         Row::invalid},
        {"Linear maximum buffer size must be non-negative",
         [&] { one()->Reset(48000.0, -1); },
         Row::invalid},
        {"Resampled Linear impulse response is too large",
         [&] { one()->Reset(1e300, 16); },
         Row::length},
        {"Linear input buffer is too large", [&] { one()->Reset(48000.0, 1 << 27); }, Row::length},
        {"Linear input buffer is too large", [&] { one()->SetMaxBufferSize(-1); }, Row::length},
    };
    // invalid_argument and length_error are caught before runtime_error, and the json type_error
    // has its own handler. Any other exception type escapes and fails the test, and so does a
    // missing throw.
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.message);
        try
        {
            row.action();
            ADD_FAILURE() << "no exception";
        }
        catch (const std::invalid_argument& e)
        {
            EXPECT_EQ(row.kind, Row::invalid);
            EXPECT_STREQ(e.what(), row.message);
        }
        catch (const std::length_error& e)
        {
            EXPECT_EQ(row.kind, Row::length);
            EXPECT_STREQ(e.what(), row.message);
        }
        catch (const nlohmann::json::type_error& e)
        {
            EXPECT_EQ(row.kind, Row::type);
            EXPECT_STREQ(e.what(), row.message);
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_EQ(row.kind, Row::runtime);
            EXPECT_STREQ(e.what(), row.message);
        }
    }

    // A failed reset leaves the model as it was.
    auto model = one();
    // At 96000 the 4-tap response becomes 8 taps; the failed Reset after it must leave that length
    // in place.
    model->Reset(96000.0, 8);
    EXPECT_THROW(model->Reset(-1.0, 8), std::invalid_argument);
    EXPECT_EQ(asLinear(model).ImpulseResponses().front().size(), 8u);
}

TEST(Linear, ProcessAllocatesNothing)
{
    for (const char* method : {"direct", "fft"})
    {
        SCOPED_TRACE(method);
        // 6002 weights are two 3000-tap responses plus two biases, one per output.
        auto model = buildLinear({{"receptive_field", 3000},
                                  {"bias", true},
                                  {"out_channels", 2},
                                  {"implementation", method}},
                                 randomValues(6002, 5));
        model->Reset(48000.0, 256);
        auto input = randomSignal(1, 256, 1);
        // Input and output buffers are created before the guard, so only allocations made during
        // Process are counted.
        Signal output(2, 256);
        zorvek::test::AllocationGuard guard;
        for (int block = 0; block < 100; ++block)
            model->Process(input.get(), output.get(), block % 2 == 0 ? 256 : 37);
        EXPECT_EQ(guard.allocations(), 0u);
    }
}
} // namespace
