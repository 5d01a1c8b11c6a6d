#include "processor/AudioChain.h"
#include "processor/chain/ChainLatency.h"
#include "processor/resample/ModelSampleRate.h"
#include "processor/resample/ResamplerPair.h"
#include "tests/processor/ChainTestSupport.h"
#include "tests/processor/ToneReferenceCircuits.h"
#include "tests/support/RowName.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <random>
#include <string>
#include <vector>

// The embedded tone models inside the audio chain, with "Line" calibration and the tremolo at
// depth 0: each path's level and harmonics against the circuits the models were trained on, and
// its timing against the latency the chain reports.
namespace zorvek
{
namespace
{
using namespace test;
namespace reference = test::tone_reference;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int samplesPerCycle = 48; // 1 kHz at 48 kHz
constexpr int analysisSamples = 200 * samplesPerCycle;
constexpr int settleSamples = 24000; // the coupling capacitors settle within half a second
constexpr int highestHarmonic = 7;

// The chain's gain staging around a model at "Line" calibration (target 4.0 dBu).
double lineInputGain()
{
    return reference::decibelsToGain(4.0 - 5.0);
}

double lineOutputGain(Path path)
{
    return path == Path::effect ? reference::decibelsToGain((4.8 - 4.0) + 5.87)
                                : reference::decibelsToGain((4.3 - 4.0) + 6.59);
}

// What the path gives for a mono input, from the reference circuit and the gains around it,
// without the latency.
std::vector<double> expectedOutput(Path path, const std::vector<float>& input)
{
    std::vector<double> modelInput(input.size());
    for (std::size_t i = 0; i < input.size(); ++i)
        modelInput[i] = input[i] * lineInputGain();
    if (path == Path::dry)
        return {input.begin(), input.end()};
    auto output = path == Path::effect ? reference::primary(modelInput)
                                       : reference::bufferedBypass(modelInput);
    for (auto& sample : output)
        sample *= lineOutputGain(path);
    return output;
}

// Runs a mono signal on both channels through the path at the rate; returns channel 0.
std::vector<double>
runThroughPath(Path path, const std::vector<float>& signal, double rate = sampleRate)
{
    ChainControls controls;
    controls.switches = switchesFor(path);
    AudioChain chain;
    chain.prepare({rate, blockSize, 2}, controls);
    if (rate == sampleRate)
    {
        EXPECT_EQ(chain.getChainLatency().reported, 16);
    }

    juce::AudioBuffer<float> input(2, static_cast<int>(signal.size()));
    for (int channel = 0; channel < 2; ++channel)
        input.copyFrom(channel, 0, signal.data(), input.getNumSamples());
    const auto output = processInBlocks(chain, input, blockSize, controls);
    const float* channel0 = output.getReadPointer(0);
    return {channel0, channel0 + output.getNumSamples()};
}

std::vector<float> sine(double peak, int numSamples)
{
    std::vector<float> signal(static_cast<std::size_t>(numSamples));
    for (int i = 0; i < numSamples; ++i)
        signal[static_cast<std::size_t>(i)] =
            static_cast<float>(peak * std::sin(2.0 * reference::pi * i / samplesPerCycle));
    return signal;
}

// Amplitude of harmonic h of the 1 kHz fundamental over the last analysisSamples samples (a whole
// number of cycles, so one DFT bin holds it exactly).
double harmonicAmplitude(const std::vector<double>& signal, int harmonic)
{
    std::complex<double> sum;
    const std::size_t start = signal.size() - analysisSamples;
    for (int i = 0; i < analysisSamples; ++i)
        sum += signal[start + static_cast<std::size_t>(i)]
               * std::polar(1.0, -2.0 * reference::pi * harmonic * i / samplesPerCycle);
    return 2.0 * std::abs(sum) / analysisSamples;
}

double toDecibels(double ratio)
{
    return 20.0 * std::log10(ratio);
}

struct LevelCase
{
    const char* name;
    Path path;
    double peakDbfs;
    /** Level the path may lose against the dry signal: the circuit's compression. */
    double lossDb = 1.0;
};

void PrintTo(const LevelCase& row, std::ostream* os)
{
    *os << row.name;
}

using ToneModelLevel = ::testing::TestWithParam<LevelCase>;

// A small clean signal leaves every path at unity; louder, the effect path shows the circuit's
// compression and its even and odd harmonics, and the buffered bypass stays clean. Neither model
// adds harmonics of its own. A faint sine also checks the float32 arithmetic: rounding that does
// not shrink with the signal comes out as harmonics there.
TEST_P(ToneModelLevel, OneKilohertzSineMatchesTheReferenceCircuit)
{
    const auto& row = GetParam();
    const auto input =
        sine(reference::decibelsToGain(row.peakDbfs), settleSamples + analysisSamples);
    const auto actual = runThroughPath(row.path, input);
    const auto expected = expectedOutput(row.path, input);
    const auto dry = std::vector<double>(input.begin(), input.end());

    const double fundamental = harmonicAmplitude(actual, 1);
    const double expectedFundamental = harmonicAmplitude(expected, 1);
    EXPECT_NEAR(toDecibels(fundamental / expectedFundamental), 0.0, 0.2);
    // The whole path sits near unity however loud: at most the circuit's treble shelf and its
    // compression take something off.
    EXPECT_NEAR(toDecibels(fundamental / harmonicAmplitude(dry, 1)), 0.0, row.lossDb);

    std::vector<double> expectedDbc, actualDbc;
    for (int harmonic = 2; harmonic <= highestHarmonic; ++harmonic)
    {
        expectedDbc.push_back(
            toDecibels(harmonicAmplitude(expected, harmonic) / expectedFundamental));
        actualDbc.push_back(toDecibels(harmonicAmplitude(actual, harmonic) / fundamental));
    }
    // What the models may add where the circuit has nothing: 30 dB under the circuit's strongest
    // harmonic, or -80 dBc where the circuit is clean. A strong harmonic of the circuit's own must
    // come out within a few dB; a weaker one must not grow.
    const double limit =
        std::max(*std::max_element(expectedDbc.begin(), expectedDbc.end()) - 30.0, -80.0);
    for (std::size_t i = 0; i < expectedDbc.size(); ++i)
    {
        SCOPED_TRACE("harmonic " + std::to_string(i + 2) + ": expected "
                     + std::to_string(expectedDbc[i]) + " dBc, got " + std::to_string(actualDbc[i])
                     + " dBc, limit " + std::to_string(limit) + " dBc");
        if (expectedDbc[i] < limit)
            EXPECT_LT(actualDbc[i], limit);
        else if (expectedDbc[i] > -50.0)
            EXPECT_NEAR(actualDbc[i], expectedDbc[i], 4.5);
        else
            EXPECT_LT(actualDbc[i], expectedDbc[i] + 6.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Paths,
                         ToneModelLevel,
                         ::testing::Values(LevelCase{"EffectFaint", Path::effect, -48.0},
                                           LevelCase{"EffectQuiet", Path::effect, -30.0},
                                           LevelCase{"EffectModerate", Path::effect, -6.0},
                                           LevelCase{"EffectLoud", Path::effect, -1.0, 1.6},
                                           LevelCase{"BufferedBypassFaint", Path::buffered, -48.0},
                                           LevelCase{"BufferedBypassQuiet", Path::buffered, -30.0},
                                           LevelCase{
                                               "BufferedBypassModerate", Path::buffered, -6.0},
                                           LevelCase{"BufferedBypassLoud", Path::buffered, -1.0}),
                         test::rowName);

// Seeded white noise at a typical playing level (-26 dBFS RMS), as the training program measures
// the models' delay with.
std::vector<float> broadbandNoise(int numSamples)
{
    std::mt19937 generator(7);
    std::normal_distribution<double> gaussian(0.0, 0.05);
    std::vector<float> signal(static_cast<std::size_t>(numSamples));
    for (auto& sample : signal)
        sample = static_cast<float>(gaussian(generator));
    return signal;
}

// Lag between lowestLag and highestLag, refined by a parabola through the top three lags, at which
// `delayed` best matches `original`.
double correlationPeakLag(const std::vector<double>& delayed,
                          const std::vector<float>& original,
                          int lowestLag,
                          int highestLag)
{
    std::vector<double> correlation;
    for (int lag = lowestLag; lag <= highestLag; ++lag)
    {
        double sum = 0.0;
        for (std::size_t i = settleSamples; i < delayed.size(); ++i)
            sum += delayed[i] * original[i - static_cast<std::size_t>(lag)];
        correlation.push_back(sum);
    }
    const auto top = std::max_element(correlation.begin() + 1, correlation.end() - 1);
    const double before = *(top - 1), peak = *top, after = *(top + 1);
    return lowestLag + static_cast<double>(top - correlation.begin())
           + 0.5 * (before - after) / (before - 2.0 * peak + after);
}

// The delay the chain counts for a path at the rate, before it rounds the total for the host:
// the model's latency at 48 kHz, and the converters' delay when the rate differs.
double pathLatency(Path path, double rate)
{
    const double model = path == Path::buffered ? bufferedModelLatency : primaryModelLatency;
    if (rate == sampleRate)
        return model;
    ResamplerPair converters;
    converters.prepare(rate, blockSize, 2 * blockSize);
    return model * rate / modelSampleRate + converters.delaySamples(rate);
}

struct AlignmentCase
{
    const char* name;
    Path path;
    double rate;
    double tolerance;
};

void PrintTo(const AlignmentCase& row, std::ostream* os)
{
    *os << row.name;
}

using ToneModelAlignment = ::testing::TestWithParam<AlignmentCase>;

// Each path lags its input by the latency the chain counts for it, measured on broadband noise
// against the input itself: the circuit's own delay belongs to the model and is part of it. The dry
// path, and the host's delay compensation, use that figure, so crossfades sum aligned signals.
TEST_P(ToneModelAlignment, PathLagsItsInputByItsLatency)
{
    const auto& row = GetParam();
    const auto input = broadbandNoise(settleSamples + static_cast<int>(row.rate));
    const double expected = pathLatency(row.path, row.rate);
    const int nearest = static_cast<int>(std::lround(expected));
    const double lag = correlationPeakLag(
        runThroughPath(row.path, input, row.rate), input, nearest - 8, nearest + 8);
    EXPECT_NEAR(lag, expected, row.tolerance);
}

INSTANTIATE_TEST_SUITE_P(
    Paths,
    ToneModelAlignment,
    ::testing::Values(AlignmentCase{"Effect48k", Path::effect, 48000.0, 0.1},
                      AlignmentCase{"BufferedBypass48k", Path::buffered, 48000.0, 0.1},
                      AlignmentCase{"Dry48k", Path::dry, 48000.0, 1e-3},
                      AlignmentCase{"Effect44k", Path::effect, 44100.0, 0.2},
                      AlignmentCase{"BufferedBypass44k", Path::buffered, 44100.0, 0.2},
                      AlignmentCase{"Effect96k", Path::effect, 96000.0, 0.2},
                      AlignmentCase{"BufferedBypass96k", Path::buffered, 96000.0, 0.2}),
    test::rowName);

using ToneModelImpulse = ::testing::TestWithParam<Path>;

// A small pulse, less the path's output at rest, comes out largest at the reported sample.
TEST_P(ToneModelImpulse, SmallSignalResponsePeaksAtTheReportedSample)
{
    constexpr int pulseAt = 1000;
    std::vector<float> pulse(4096, 0.0f);
    const auto atRest = runThroughPath(GetParam(), pulse);
    pulse[pulseAt] = 1e-3f;
    const auto response = runThroughPath(GetParam(), pulse);
    int peak = pulseAt;
    for (int i = pulseAt; i < static_cast<int>(pulse.size()); ++i)
        if (std::abs(response[(std::size_t)i] - atRest[(std::size_t)i])
            > std::abs(response[(std::size_t)peak] - atRest[(std::size_t)peak]))
            peak = i;
    EXPECT_EQ(peak - pulseAt, 16);
}

INSTANTIATE_TEST_SUITE_P(Paths,
                         ToneModelImpulse,
                         ::testing::Values(Path::effect, Path::buffered),
                         [](const auto& testInfo) {
                             return testInfo.param == Path::effect ? "Effect" : "BufferedBypass";
                         });
} // namespace
} // namespace zorvek
