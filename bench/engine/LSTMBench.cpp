// The LSTM model of one layer on one input, hidden sizes 16 and 24: real-time factor at 48 kHz and
// the fraction of the core's peak its multiply-accumulates reach.

#include "bench/engine/BenchTiming.h"
#include "model_engine/factory/ModelFactory.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace
{
using namespace engine_bench;

void BM_LSTM(benchmark::State& state)
{
    // h is the hidden size, taken from the benchmark argument (16 or 24).
    const int h = static_cast<int>(state.range(0));
    constexpr int block = 512;
    std::mt19937 generator(5u);
    std::uniform_real_distribution<float> uniform(-0.3f, 0.3f);
    // For h = 16 this is 4*16*17 + 96 + 16 + 1 = 1201 floats.
    std::vector<float> weights(static_cast<std::size_t>(4 * h * (1 + h) + 6 * h + h + 1));
    for (auto& w : weights)
        w = uniform(generator);
    auto model = neural::build_model_from_json(
        {{"version", "0.5.4"},
         {"architecture", "LSTM"},
         {"config", {{"num_layers", 1}, {"input_size", 1}, {"hidden_size", h}}},
         {"weights", weights}});
    model->Reset(model_rate_hz, block);
    std::vector<double> buffer(block);
    std::normal_distribution<double> noise(0.0, 0.3);
    for (auto& sample : buffer)
        sample = noise(generator);
    // Input and output share one buffer, so after the first block the model processes its own
    // previous output rather than the original noise.
    double* channel = buffer.data();
    auto process = [&](int frames) { model->Process(&channel, &channel, frames); };

    const double start = thread_seconds();
    for (auto _ : state)
    {
        process(block);
        benchmark::ClobberMemory();
    }
    const double elapsed = thread_seconds() - start;
    // Forty bursts of 16384 / 512 = 32 blocks each; the fastest burst wins.
    const double best = best_samples_per_second(process, block);
    // For h = 16 this is 4*16*17 + 16 = 1104 multiply-accumulates per sample.
    const double macs_per_sample = 4.0 * h * (1 + h) + h;
    state.counters["realtime_x"] =
        static_cast<double>(state.iterations()) * block / elapsed / model_rate_hz;
    state.counters["best_realtime_x"] = best / model_rate_hz;
    // The first call of peak_macs_per_second in the process runs the peak kernel 60 times; every
    // later call reuses that stored value.
    state.counters["best_peak_fraction"] = best * macs_per_sample / peak_macs_per_second();
}
BENCHMARK(BM_LSTM)->Arg(16)->Arg(24);
} // namespace
