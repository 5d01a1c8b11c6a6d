// The A2 model against the core's own peak: one run measures the peak multiply-accumulate rate of
// this instruction set with a kernel of independent accumulators, then the A2 model and the general
// WaveNet on the same 8-channel document, reporting the real-time factor at 48 kHz and the fraction
// of peak each reaches.

#include "factory/ModelFactory.h"
#include "wavenet/WaveNetConfig.h"
#include "wavenet/a2/A2Shape.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <time.h>
#include <vector>

#if defined(__AVX2__) && defined(__FMA__)
#    include <immintrin.h>
#else
#    include <emmintrin.h>
#endif

namespace
{
using nlohmann::json;

constexpr double model_rate_hz = 48000.0;
/** Multiply-accumulates per sample of the 8-channel A2 network: 156 conv taps of 8 x 8, 23 1x1
    layers of 8 x 8, 23 mixins and the rechannel of 8, the head of 16 x 8. */
constexpr double a2_macs_per_sample = 156 * 64 + 23 * 64 + 23 * 8 + 8 + 16 * 8;
static_assert(a2_macs_per_sample == 11776);

#if defined(__AVX2__) && defined(__FMA__)
constexpr double peak_lanes = 8;
constexpr int peak_accumulators = 12;

/** iterations x 12 independent fused multiply-adds of 8 lanes. */
float peak_kernel(long iterations)
{
    __m256 acc[peak_accumulators];
    for (int i = 0; i < peak_accumulators; ++i)
        acc[i] = _mm256_set1_ps(static_cast<float>(i));
    const __m256 a = _mm256_set1_ps(0.999f);
    const __m256 b = _mm256_set1_ps(1e-4f);
    for (long n = 0; n < iterations; ++n)
    {
#    pragma GCC unroll 12
        for (int i = 0; i < peak_accumulators; ++i)
            acc[i] = _mm256_fmadd_ps(acc[i], a, b);
        // Keeps the loop from being folded into fewer operations.
        asm volatile("" : : "x"(acc[0]));
    }
    __m256 sum = acc[0];
    for (int i = 1; i < peak_accumulators; ++i)
        sum = _mm256_add_ps(sum, acc[i]);
    return _mm256_cvtss_f32(sum);
}
#else
constexpr double peak_lanes = 4;
constexpr int sse_chains = 14;

/** iterations x 14 independent multiply-then-add chains of 4 lanes: SSE2 has no fused form, so a
    multiply-accumulate is one of each, and the multiply and add units work side by side. Fourteen
    chains plus the two constants fill the sixteen registers. */
float peak_kernel(long iterations)
{
    __m128 acc[sse_chains];
    for (int i = 0; i < sse_chains; ++i)
        acc[i] = _mm_set1_ps(static_cast<float>(i));
    const __m128 a = _mm_set1_ps(0.999f);
    const __m128 b = _mm_set1_ps(1e-4f);
    for (long n = 0; n < iterations; ++n)
    {
#    pragma GCC unroll 14
        for (int i = 0; i < sse_chains; ++i)
            acc[i] = _mm_add_ps(_mm_mul_ps(acc[i], a), b);
        asm volatile("" : : "x"(acc[0]));
    }
    __m128 sum = acc[0];
    for (int i = 1; i < sse_chains; ++i)
        sum = _mm_add_ps(sum, acc[i]);
    return _mm_cvtss_f32(sum);
}
#endif

#if defined(__AVX2__) && defined(__FMA__)
constexpr double macs_per_peak_iteration = peak_accumulators * peak_lanes;
#else
constexpr double macs_per_peak_iteration = sse_chains * peak_lanes;
#endif

/** CPU time of the calling thread in seconds: the machine may be shared, and time spent descheduled
    belongs to neither the peak nor the model. */
double thread_seconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

/** Peak multiply-accumulates per second of one core: the best of many short timed runs, the least
    disturbed on a shared machine. */
double peak_macs_per_second()
{
    static const double peak = [] {
        constexpr long iterations = 1'000'000;
        double best = 0.0;
        for (int run = 0; run < 60; ++run)
        {
            const double start = thread_seconds();
            benchmark::DoNotOptimize(peak_kernel(iterations));
            const double elapsed = thread_seconds() - start;
            best = std::max(best, iterations * macs_per_peak_iteration / elapsed);
        }
        return best;
    }();
    return peak;
}

void BM_PeakMultiplyAccumulate(benchmark::State& state)
{
    constexpr long iterations = 1'000'000;
    for (auto _ : state)
        benchmark::DoNotOptimize(peak_kernel(iterations));
    state.counters["MAC/s"] = benchmark::Counter(static_cast<double>(state.iterations())
                                                     * iterations * macs_per_peak_iteration,
                                                 benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PeakMultiplyAccumulate)->Unit(benchmark::kMillisecond);

/** The embedded models' config as the model slots complete it. */
json completed_config()
{
    using neural::wavenet::a2_fast::A2_DILATIONS;
    using neural::wavenet::a2_fast::A2_KERNEL_SIZES;
    json activations = json::array();
    for (std::size_t i = 0; i < A2_DILATIONS.size(); ++i)
        activations.push_back({{"type", "LeakyReLU"}, {"negative_slope", 0.01}});
    json layer = {{"input_size", 1},
                  {"condition_size", 1},
                  {"channels", 8},
                  {"bottleneck", 8},
                  {"kernel_sizes", A2_KERNEL_SIZES},
                  {"dilations", A2_DILATIONS},
                  {"activation", activations},
                  {"gated", false},
                  {"head", {{"out_channels", 1}, {"kernel_size", 16}, {"bias", true}}},
                  {"layer1x1", {{"active", true}, {"groups", 1}}}};
    return {{"layers", json::array({layer})}, {"head", nullptr}, {"head_scale", 0.01}};
}

std::vector<float> model_weights()
{
    std::mt19937 generator(17u);
    std::uniform_real_distribution<float> uniform(-0.15f, 0.15f);
    std::vector<float> weights(12146);
    for (auto& w : weights)
        w = uniform(generator);
    weights.back() = 0.5f;
    return weights;
}

std::unique_ptr<neural::DSP> build_a2()
{
    return neural::build_model_from_json({{"version", "0.5.4"},
                                          {"architecture", "WaveNet"},
                                          {"config", completed_config()},
                                          {"weights", model_weights()}});
}

std::unique_ptr<neural::DSP> build_general()
{
    return neural::wavenet::parse_wavenet_config(completed_config(), -1.0)
        ->Create(model_weights(), -1.0);
}

/** Samples per second of the model in its least disturbed burst of about 16k samples: the peak is
    measured the same way, so the fraction compares like with like on a busy machine. */
double best_burst_rate(neural::DSP& model, double* channel, int block)
{
    const int blocks_per_burst = std::max(1, 16384 / block);
    double best = 0.0;
    for (int burst = 0; burst < 60; ++burst)
    {
        const double start = thread_seconds();
        for (int i = 0; i < blocks_per_burst; ++i)
            model.Process(&channel, &channel, block);
        const double elapsed = thread_seconds() - start;
        best = std::max(best, static_cast<double>(blocks_per_burst) * block / elapsed);
    }
    return best;
}

void run_model(benchmark::State& state, neural::DSP& model)
{
    const int block = static_cast<int>(state.range(0));
    model.Reset(model_rate_hz, block);
    std::vector<double> buffer(static_cast<std::size_t>(block));
    std::mt19937 generator(3u);
    std::normal_distribution<double> noise(0.0, 0.3);
    for (auto& sample : buffer)
        sample = noise(generator);
    double* channel = buffer.data();
    const double peak = peak_macs_per_second();
    const double start = thread_seconds();
    for (auto _ : state)
    {
        model.Process(&channel, &channel, block);
        benchmark::ClobberMemory();
    }
    const double elapsed = thread_seconds() - start;
    const double samples_per_second = static_cast<double>(state.iterations()) * block / elapsed;
    const double best_samples_per_second = best_burst_rate(model, channel, block);
    // The fractions count the A2 network's multiply-accumulates, whichever model computes them.
    state.counters["realtime_x"] = samples_per_second / model_rate_hz;
    state.counters["peak_fraction"] = samples_per_second * a2_macs_per_sample / peak;
    state.counters["best_realtime_x"] = best_samples_per_second / model_rate_hz;
    state.counters["best_peak_fraction"] = best_samples_per_second * a2_macs_per_sample / peak;
    state.counters["peak_GMAC/s"] = peak * 1e-9;
}

void BM_A2FastModel(benchmark::State& state)
{
    auto model = build_a2();
    run_model(state, *model);
}
BENCHMARK(BM_A2FastModel)->Arg(32)->Arg(64)->Arg(128)->Arg(512)->Arg(2048);

void BM_GeneralWaveNet(benchmark::State& state)
{
    auto model = build_general();
    run_model(state, *model);
}
BENCHMARK(BM_GeneralWaveNet)->Arg(32)->Arg(512)->Arg(2048);
} // namespace

BENCHMARK_MAIN();
