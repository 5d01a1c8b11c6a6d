// The WaveNet models against the core's own peak: one run measures the peak multiply-accumulate
// rate of this instruction set with a kernel of independent accumulators, then the A2 model at
// blocks from 1 to 512 frames (with its rate as a fraction of its own rate at 512), and the general
// WaveNet on the same 8-channel document and on a gated 16-channel one, reporting the real-time
// factor at 48 kHz and the fraction of peak each reaches.

#include "bench/engine/BenchTiming.h"
#include "model_engine/factory/ModelFactory.h"
#include "model_engine/wavenet/WaveNetConfig.h"
#include "model_engine/wavenet/a2/A2Shape.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <vector>

#if defined(__AVX2__) && defined(__FMA__)
#    include <immintrin.h>
#else
#    include <emmintrin.h>
#endif

namespace
{
using namespace engine_bench;
using nlohmann::json;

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

} // namespace

/** The best of many short timed runs of the peak kernel, the least disturbed on a shared machine.
 */
double engine_bench::peak_macs_per_second()
{
    static const double peak = [] {
        constexpr long iterations = 1'000'000;
        return best_rate([] { benchmark::DoNotOptimize(peak_kernel(iterations)); },
                         iterations * macs_per_peak_iteration,
                         60);
    }();
    return peak;
}

namespace
{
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

/** The gated 16-channel document of the general path: ten layers of kernel 3, tanh and sigmoid
    gates, dilations 1 .. 512. */
json gated16_config()
{
    json layer = {{"input_size", 1},
                  {"condition_size", 1},
                  {"channels", 16},
                  {"bottleneck", 16},
                  {"kernel_size", 3},
                  {"dilations", {1, 2, 4, 8, 16, 32, 64, 128, 256, 512}},
                  {"activation", "Tanh"},
                  {"gating_mode", "gated"},
                  {"secondary_activation", "Sigmoid"},
                  {"head", {{"out_channels", 1}, {"kernel_size", 1}, {"bias", true}}}};
    return {{"layers", json::array({layer})}, {"head_scale", 1.0}};
}
/** Per layer: 3 taps of 16 x 32, the mixin of 32 and the 1x1 of 16 x 16; the rechannel and head. */
constexpr double gated16_macs_per_sample = 10 * (3 * 16 * 32 + 32 + 16 * 16) + 16 + 16;
constexpr std::size_t gated16_weight_count =
    16 + 10 * (3 * 16 * 32 + 32 + 32 + 16 * 16 + 16) + 17 + 1;

std::unique_ptr<neural::DSP> build_gated16()
{
    std::mt19937 generator(23u);
    std::uniform_real_distribution<float> uniform(-0.1f, 0.1f);
    std::vector<float> weights(gated16_weight_count);
    for (auto& w : weights)
        w = uniform(generator);
    return neural::wavenet::parse_wavenet_config(gated16_config(), -1.0)->Create(weights, -1.0);
}

/** Runs the model on noise in blocks of state.range(0) and reports its real-time factor and the
    fraction of the core's peak its multiply-accumulates reach (macs_per_sample of them per sample).
    Returns the best burst rate in samples per second. */
double run_model(benchmark::State& state, neural::DSP& model, double macs_per_sample)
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
    const double best = best_samples_per_second(
        [&](int frames) { model.Process(&channel, &channel, frames); }, block);
    state.counters["realtime_x"] = samples_per_second / model_rate_hz;
    state.counters["best_realtime_x"] = best / model_rate_hz;
    state.counters["best_peak_fraction"] = best * macs_per_sample / peak;
    state.counters["peak_GMAC/s"] = peak * 1e-9;
    return best;
}

/** The A2 model's best rate at blocks of 512, the anchor of the small blocks' ratio. */
double a2_rate_at_512()
{
    static const double rate = [] {
        auto model = build_a2();
        model->Reset(model_rate_hz, 512);
        std::vector<double> buffer(512, 0.1);
        double* channel = buffer.data();
        return best_samples_per_second(
            [&](int frames) { model->Process(&channel, &channel, frames); }, 512);
    }();
    return rate;
}

void BM_A2FastModel(benchmark::State& state)
{
    auto model = build_a2();
    const double best = run_model(state, *model, a2_macs_per_sample);
    state.counters["of_512_rate"] = best / a2_rate_at_512();
}
BENCHMARK(BM_A2FastModel)->Arg(1)->Arg(8)->Arg(32)->Arg(512);

// The fractions count each document's own multiply-accumulates, whichever model computes them.
void BM_GeneralWaveNetA2Shape(benchmark::State& state)
{
    auto model = build_general();
    run_model(state, *model, a2_macs_per_sample);
}
BENCHMARK(BM_GeneralWaveNetA2Shape)->Arg(32)->Arg(512);

void BM_GeneralWaveNetGated16(benchmark::State& state)
{
    auto model = build_gated16();
    run_model(state, *model, gated16_macs_per_sample);
}
BENCHMARK(BM_GeneralWaveNetGated16)->Arg(32)->Arg(512);
} // namespace
