// The Linear model against its anchors, side by side in one run: the partitioned FFT method against
// JUCE's zero-latency juce::dsp::Convolution on the same impulse response, and the direct method
// against a plain vectorised loop over the same taps written here. Impulse responses of 8,192 and
// 65,536 taps, blocks of 64 and 512 frames; "x_anchor" is the model's best rate over the anchor's.

#include "bench/engine/BenchTiming.h"
#include "model_engine/factory/ModelFactory.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

#include <chrono>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

namespace
{
using namespace engine_bench;

/** A decaying noise response, like a cabinet's or a room's. */
std::vector<float> impulse_response(int taps)
{
    std::mt19937 generator(9u);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    std::vector<float> response(static_cast<std::size_t>(taps));
    for (int t = 0; t < taps; ++t)
        response[static_cast<std::size_t>(t)] =
            0.1f * noise(generator)
            * std::exp(-4.0f * static_cast<float>(t) / static_cast<float>(taps));
    return response;
}

std::unique_ptr<neural::DSP> build_linear(const std::vector<float>& response, const char* method)
{
    return neural::build_model_from_json(
        {{"version", "0.5.4"},
         {"architecture", "Linear"},
         {"config",
          {{"receptive_field", response.size()}, {"bias", false}, {"implementation", method}}},
         {"weights", response},
         {"sample_rate", model_rate_hz}});
}

std::vector<double> noise_block(int frames)
{
    std::mt19937 generator(3u);
    std::normal_distribution<double> noise(0.0, 0.3);
    std::vector<double> block(static_cast<std::size_t>(frames));
    for (auto& sample : block)
        sample = noise(generator);
    return block;
}

/** The model timed by the benchmark loop, then the best rates of model and anchor side by side. */
template <typename Anchor>
void report(benchmark::State& state,
            neural::DSP& model,
            Anchor&& anchor,
            int block,
            int burst_samples = 16384,
            int bursts = 40)
{
    auto input = noise_block(block);
    std::vector<double> output(static_cast<std::size_t>(block));
    double* in = input.data();
    double* out = output.data();
    auto process = [&](int frames) { model.Process(&in, &out, frames); };
    const double start = thread_seconds();
    for (auto _ : state)
    {
        process(block);
        benchmark::ClobberMemory();
    }
    const double elapsed = thread_seconds() - start;
    const double model_best = best_samples_per_second(process, block, burst_samples, bursts);
    const double anchor_best = best_samples_per_second(anchor, block, burst_samples, bursts);
    state.counters["realtime_x"] =
        static_cast<double>(state.iterations()) * block / elapsed / model_rate_hz;
    state.counters["best_realtime_x"] = model_best / model_rate_hz;
    state.counters["anchor_realtime_x"] = anchor_best / model_rate_hz;
    state.counters["x_anchor"] = model_best / anchor_best;
}

/** JUCE's convolution, zero latency, uniformly partitioned at the block size, on one channel. */
class JuceConvolution
{
public:
    JuceConvolution(const std::vector<float>& response, int block)
        : buffer(1, block)
    {
        juce::AudioBuffer<float> ir(1, static_cast<int>(response.size()));
        std::copy(response.begin(), response.end(), ir.getWritePointer(0));
        convolution.loadImpulseResponse(std::move(ir),
                                        model_rate_hz,
                                        juce::dsp::Convolution::Stereo::no,
                                        juce::dsp::Convolution::Trim::no,
                                        juce::dsp::Convolution::Normalise::no);
        convolution.prepare({model_rate_hz, static_cast<juce::uint32>(block), 1});
        // The response is installed by a background thread and picked up by process.
        for (int tries = 0; tries < 2000 && convolution.getCurrentIRSize() != ir_size(response);
             ++tries)
        {
            (*this)(block);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        buffer.clear();
    }

    void operator()(int frames)
    {
        juce::dsp::AudioBlock<float> audio(
            buffer.getArrayOfWritePointers(), 1, 0, static_cast<size_t>(frames));
        convolution.process(juce::dsp::ProcessContextReplacing<float>(audio));
    }

    bool Ready(const std::vector<float>& response) const
    {
        return convolution.getCurrentIRSize() == ir_size(response);
    }

private:
    static int ir_size(const std::vector<float>& response)
    {
        return static_cast<int>(response.size());
    }

    juce::dsp::Convolution convolution;
    juce::AudioBuffer<float> buffer;
};

void BM_LinearFFT_vs_JuceConvolution(benchmark::State& state)
{
    const int taps = static_cast<int>(state.range(0));
    const int block = static_cast<int>(state.range(1));
    const auto response = impulse_response(taps);
    auto model = build_linear(response, "fft");
    model->Reset(model_rate_hz, block);
    JuceConvolution juce_convolution(response, block);
    if (!juce_convolution.Ready(response))
        state.SkipWithError("JUCE's convolution did not install the response");
    report(state, *model, juce_convolution, block);
}
BENCHMARK(BM_LinearFFT_vs_JuceConvolution)
    ->Args({8192, 64})
    ->Args({8192, 512})
    ->Args({65536, 64})
    ->Args({65536, 512});

/** y[n] = sum over t of h[t] x[n - t], as a dot product of the reversed response with the history,
    in sixteen independent lanes the compiler turns into vector multiplies and adds. */
class PlainVectorLoop
{
public:
    PlainVectorLoop(const std::vector<float>& response, int block)
        : reversed(response.rbegin(), response.rend())
        , history(response.size() + static_cast<std::size_t>(block), 0.0f)
        , input(noise_block(block))
        , output(static_cast<std::size_t>(block))
    {}

    void operator()(int frames)
    {
        const auto taps = reversed.size();
        std::copy(history.end() - static_cast<long>(taps - 1), history.end(), history.begin());
        for (int n = 0; n < frames; ++n)
            history[taps - 1 + static_cast<std::size_t>(n)] =
                static_cast<float>(input[static_cast<std::size_t>(n)]);
        for (int n = 0; n < frames; ++n)
        {
            const float* x = history.data() + n;
            float lanes[16] = {};
            for (std::size_t t = 0; t + 16 <= taps; t += 16)
                for (int j = 0; j < 16; ++j)
                    lanes[j] += reversed[t + j] * x[t + j];
            float sum = 0.0f;
            for (float lane : lanes)
                sum += lane;
            output[static_cast<std::size_t>(n)] = static_cast<double>(sum);
        }
        benchmark::DoNotOptimize(output.data());
    }

private:
    std::vector<float> reversed;
    std::vector<float> history;
    std::vector<double> input;
    std::vector<double> output;
};

void BM_LinearDirect_vs_PlainVectorLoop(benchmark::State& state)
{
    const int taps = static_cast<int>(state.range(0));
    const int block = static_cast<int>(state.range(1));
    const auto response = impulse_response(taps);
    auto model = build_linear(response, "direct");
    model->Reset(model_rate_hz, block);
    // Bursts of one block: a sample costs as many multiply-adds as there are taps.
    report(state, *model, PlainVectorLoop(response, block), block, block, 10);
}
BENCHMARK(BM_LinearDirect_vs_PlainVectorLoop)
    ->Args({8192, 64})
    ->Args({8192, 512})
    ->Args({65536, 64})
    ->Args({65536, 512})
    ->Iterations(16);
} // namespace
