// The whole plug-in on stereo audio in 512-sample blocks, the converter pair alone, and prepare.
// "xRealTime" is seconds of audio per second of one core; "cpuPercent" its inverse in percent.

#include "processor/ZorvekProcessor.h"
#include "processor/resample/ResamplerPair.h"
#include "processor/slots/EmbeddedModel.h"
#include "processor/slots/ModelSlots.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

namespace
{
// Shared by all three benchmarks, both as the host block size and as the length of the noise
// buffer.
constexpr int blockSize = 512;
constexpr int numChannels = 2;

// The shipped weights when they are embedded; otherwise small random weights of the same count,
// which cost the same to run.
class BenchModelTable
{
public:
    // Weights come from a fixed seed, so every run sees the same values. Any entry whose weight
    // count is not 12146 is pointed at standIn's data, which lives as long as this object does.
    BenchModelTable()
    {
        std::mt19937 random(11);
        std::uniform_real_distribution<float> uniform(-0.1f, 0.1f);
        for (auto& w : standIn)
            w = uniform(random);
        const auto embedded = zorvek::embeddedModels();
        for (std::size_t i = 0; i < entries.size(); ++i)
        {
            // Only entries 0 and 1 of the embedded table are read.
            entries[i] = embedded[i];
            if (entries[i].weightCount != 12146)
            {
                entries[i].weights = standIn.data();
                entries[i].weightCount = static_cast<int>(standIn.size());
            }
        }
    }

    // The span views entries inside this object, so it stays valid only while the table lives.
    std::span<const zorvek::EmbeddedModel> table() const noexcept { return entries; }

private:
    std::vector<float> standIn = std::vector<float>(12146);
    std::array<zorvek::EmbeddedModel, 2> entries{};
};

// The function-local static is built once on first use and shared by PluginStereo and Prepare.
// This keeps the weight pointers in the table valid for the whole run.
const BenchModelTable& modelTable()
{
    static const BenchModelTable table;
    return table;
}

// The fixed seed makes every call return the same 2 x 512 block of Gaussian samples with a
// standard deviation of 0.1.
juce::AudioBuffer<float> guitarLikeNoise()
{
    juce::AudioBuffer<float> buffer(numChannels, blockSize);
    std::mt19937 random(5);
    std::normal_distribution<float> gauss(0.0f, 0.1f);
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < blockSize; ++i)
            buffer.setSample(c, i, gauss(random));
    return buffer;
}

// kIsRate divides by elapsed time. For example, 1000 blocks at 48 kHz give 10.67 s of audio; if
// that takes 0.1 s, xRealTime is 106.7. With kInvert, cpuPercent becomes 100 * elapsed /
// audioSeconds, which here is about 0.94.
void setRealTimeCounters(benchmark::State& state, double sampleRate)
{
    const double audioSeconds = static_cast<double>(state.iterations()) * blockSize / sampleRate;
    state.counters["xRealTime"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
    state.counters["cpuPercent"] = benchmark::Counter(
        audioSeconds / 100.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void PluginStereo(benchmark::State& state)
{
    const double sampleRate = static_cast<double>(state.range(0));
    const bool bufferedBypass = state.range(1) != 0;
    zorvek::ZorvekProcessor processor;
    processor.setModelTable(modelTable().table());
    // The parameter is set before prepareToPlay so that preparation already sees it.
    if (bufferedBypass)
        processor.apvts.getParameter("bufferedBypass")->setValueNotifyingHost(1.0f);
    processor.prepareToPlay(sampleRate, blockSize);

    const auto input = guitarLikeNoise();
    juce::AudioBuffer<float> buffer(numChannels, blockSize);
    juce::MidiBuffer midi;
    for (auto _ : state)
    {
        // processBlock works in place, so the noise is copied back each time; without this, later
        // blocks would process the plug-in's own output.
        buffer.makeCopyOf(input, true);
        processor.processBlock(buffer, midi);
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
    }
    setRealTimeCounters(state, sampleRate);
}
BENCHMARK(PluginStereo)
    ->ArgNames({"rate", "bufferedBypass"})
    ->Args({48000, 0})
    ->Args({44100, 0})
    ->Args({96000, 0})
    ->Args({48000, 1})
    ->Args({44100, 1})
    ->Unit(benchmark::kMicrosecond);

// Two converter pairs (one stereo slot) with a pass-through model step.
void ConverterPairStereo(benchmark::State& state)
{
    const double sampleRate = static_cast<double>(state.range(0));
    // The pairs are prepared with the internal block size that ModelSlots would use at this rate.
    const int internalBlockSize = zorvek::ModelSlots::internalBlockSizeFor(sampleRate, blockSize);
    std::array<zorvek::ResamplerPair, numChannels> pairs;
    for (auto& pair : pairs)
        pair.prepare(sampleRate, blockSize, internalBlockSize);

    const auto input = guitarLikeNoise();
    juce::AudioBuffer<float> buffer(numChannels, blockSize);
    // The model step is a plain copy of k samples, so the timing covers the converters alone.
    const auto passThrough = [](const float* in, float* out, int k) { std::copy_n(in, k, out); };
    for (auto _ : state)
    {
        buffer.makeCopyOf(input, true);
        for (int c = 0; c < numChannels; ++c)
            pairs[static_cast<std::size_t>(c)].process(
                buffer.getWritePointer(c), blockSize, passThrough);
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
    }
    setRealTimeCounters(state, sampleRate);
}
BENCHMARK(ConverterPairStereo)
    ->ArgName("rate")
    ->Arg(44100)
    ->Arg(96000)
    ->Arg(44101)
    ->Unit(benchmark::kMicrosecond);

// prepareToPlay: builds and prewarms four models (two slots, two channels).
void Prepare(benchmark::State& state)
{
    const double sampleRate = static_cast<double>(state.range(0));
    for (auto _ : state)
    {
        // A new processor per iteration means each prepareToPlay starts from a fresh object. Only
        // the span between the two clock reads is reported, because UseManualTime excludes
        // construction and destruction.
        zorvek::ZorvekProcessor processor;
        processor.setModelTable(modelTable().table());
        const auto start = std::chrono::steady_clock::now();
        processor.prepareToPlay(sampleRate, blockSize);
        const auto stop = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
    }
}
BENCHMARK(Prepare)->ArgName("rate")->Arg(48000)->Arg(44100)->UseManualTime()->Unit(
    benchmark::kMillisecond);
} // namespace

// A custom main is used so that the environment variable and the JUCE initialiser are in place
// before any benchmark constructs a processor.
int main(int argc, char** argv)
{
    // A benchmark never asks the vendor's site for a newer version.
    ::setenv("ZORVEK_UPDATE_CHECK_URL", "off", 1);
    // The processor's timers and parameter tree expect JUCE to be initialised.
    const juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize(&argc, argv);
    // Unknown command-line flags end the run with exit code 1 before anything is measured.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
