#include "ProcessorTestSupport.h"
#include "ToneReferenceCircuits.h"
#include "processor/ZorvekProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <random>
#include <string>
#include <vector>

// The embedded tone models inside the whole processor, at 48 kHz with "Line" calibration and the
// tremolo at depth 0: each path's level, harmonics and timing against the circuits the models
// were trained on.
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

// The processor's gain staging around a model at "Line" calibration (target 4.0 dBu).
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

// Runs a mono signal on both channels through the path; returns channel 0.
std::vector<double> runThroughPath(Path path, const std::vector<float>& signal)
{
    ZorvekProcessor processor;
    setParameter(processor, "depth", 0.0f);
    setParameter(processor, "calibrationSource", 0.0f);
    selectPath(processor, path);
    processor.prepareToPlay(sampleRate, blockSize);
    EXPECT_EQ(processor.getLatencySamples(), 16);

    juce::AudioBuffer<float> input(2, static_cast<int>(signal.size()));
    for (int channel = 0; channel < 2; ++channel)
        input.copyFrom(channel, 0, signal.data(), input.getNumSamples());
    const auto output = processInBlocks(processor, input, blockSize);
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
};

class ToneModelLevel : public ::testing::TestWithParam<LevelCase>
{
protected:
    juce::ScopedJuceInitialiser_GUI gui;
};

// A small clean signal leaves every path at unity; at a moderate level the effect path shows the
// circuit's compression and its even and odd harmonics, and the buffered bypass stays clean.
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
    EXPECT_NEAR(toDecibels(fundamental / harmonicAmplitude(dry, 1)), 0.0, 1.0);

    for (int harmonic = 2; harmonic <= 3; ++harmonic)
    {
        const double expectedDbc =
            toDecibels(harmonicAmplitude(expected, harmonic) / expectedFundamental);
        const double actualDbc = toDecibels(harmonicAmplitude(actual, harmonic) / fundamental);
        SCOPED_TRACE("harmonic " + std::to_string(harmonic) + ": expected "
                     + std::to_string(expectedDbc) + " dBc, got " + std::to_string(actualDbc));
        // The models reproduce the circuits' harmonics to a few dB and add a faint second
        // harmonic of their own (about -40 dBc) where the circuit has none.
        if (expectedDbc > -60.0)
            EXPECT_NEAR(actualDbc, expectedDbc, 4.0);
        else
            EXPECT_LT(actualDbc, -35.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Paths,
                         ToneModelLevel,
                         ::testing::Values(LevelCase{"EffectQuiet", Path::effect, -30.0},
                                           LevelCase{"EffectModerate", Path::effect, -6.0},
                                           LevelCase{"BufferedBypassQuiet", Path::buffered, -30.0},
                                           LevelCase{
                                               "BufferedBypassModerate", Path::buffered, -6.0}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Noise low-passed at about 3 kHz: broadband enough to pin one correlation peak, smooth enough
// for a parabola through the top three lags to find it within a few hundredths of a sample.
std::vector<float> smoothNoise(int numSamples)
{
    std::mt19937 generator(7);
    std::normal_distribution<double> gaussian(0.0, 0.1);
    const double pole = std::exp(-2.0 * reference::pi * 3000.0 / sampleRate);
    double first = 0.0, second = 0.0;
    std::vector<float> signal(static_cast<std::size_t>(numSamples));
    for (auto& sample : signal)
    {
        first = gaussian(generator) + pole * first;
        second = first + pole * second;
        sample = static_cast<float>(0.25 * (1.0 - pole) * second);
    }
    return signal;
}

// Lag in samples, with parabolic refinement, at which `delayed` best matches `original`.
double correlationPeakLag(const std::vector<double>& delayed,
                          const std::vector<double>& original,
                          int maxLag)
{
    const std::size_t start = static_cast<std::size_t>(settleSamples);
    std::vector<double> correlation(static_cast<std::size_t>(maxLag) + 1);
    for (int lag = 0; lag <= maxLag; ++lag)
        for (std::size_t i = start; i < delayed.size(); ++i)
            correlation[static_cast<std::size_t>(lag)] +=
                delayed[i] * original[i - static_cast<std::size_t>(lag)];

    int best = 1;
    for (int lag = 1; lag < maxLag; ++lag)
        if (correlation[static_cast<std::size_t>(lag)]
            > correlation[static_cast<std::size_t>(best)])
            best = lag;
    const double before = correlation[static_cast<std::size_t>(best - 1)];
    const double peak = correlation[static_cast<std::size_t>(best)];
    const double after = correlation[static_cast<std::size_t>(best + 1)];
    return best + 0.5 * (before - after) / (before - 2.0 * peak + after);
}

class ToneModelAlignment : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI gui;
};

// Each path, measured against what its model was trained on (so the circuit's own phase does not
// count), lags by its design latency: 16 samples for the effect and the dry path, 15.9 for the
// buffered bypass, all within a fraction of a sample of the reported 16.
TEST_F(ToneModelAlignment, PathsLineUpAtTheReportedLatency)
{
    const auto input = smoothNoise(settleSamples + 24000);
    const struct
    {
        const char* name;
        Path path;
        double designLatency;
    } rows[] = {{"effect", Path::effect, 16.0},
                {"buffered bypass", Path::buffered, 15.9},
                {"dry", Path::dry, 16.0}};

    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        const double lag = correlationPeakLag(
            runThroughPath(row.path, input), expectedOutput(row.path, input), 40);
        EXPECT_NEAR(lag, row.designLatency, 0.05);
        EXPECT_NEAR(lag, 16.0, 0.15);
    }
}
} // namespace
} // namespace zorvek
