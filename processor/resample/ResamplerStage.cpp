/*
 * Implements a windowed-sinc rate converter with two paths chosen in prepare. When both rates are
 * whole numbers of Hz and the reduced output factor is small enough, a precomputed polyphase bank
 * gives each output phase its own row of 2 × halfLength taps. Otherwise each coefficient is
 * interpolated from a finely sampled half-filter table. Both paths write input into a ring of
 * history, count every input sample, and emit an output only once halfLength samples past its read
 * position have arrived. prepare ends by calling reset.
 */
#include "processor/resample/ResamplerStage.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <numeric>

namespace zorvek
{
namespace
{
constexpr double kaiserBeta = 8.6;

constexpr int besselTerms = 59;

// 1 / k² for the series below: a multiplication in the loop instead of a division keeps the
// filter design, tens of thousands of evaluations per prepare, short.
constexpr auto inverseSquares = [] {
    std::array<double, besselTerms + 1> values{};
    for (int k = 1; k <= besselTerms; ++k)
        values[static_cast<std::size_t>(k)] = 1.0 / (static_cast<double>(k) * k);
    return values;
}();

// Zeroth-order modified Bessel function of the first kind by its power series; at most 60 terms.
double besselI0(double x)
{
    // Each term is the previous one times (x²/4) / k², so term k is (x²/4)^k / (k!)². The loop
    // stops once a term adds less than 1e-14 of the sum.
    const double quarterSquare = x * x / 4.0;
    double sum = 1.0;
    double term = 1.0;
    for (int k = 1; k <= besselTerms; ++k)
    {
        term = term * quarterSquare * inverseSquares[static_cast<std::size_t>(k)];
        sum += term;
        if (term < 1e-14 * sum)
            break;
    }
    return sum;
}

// Kaiser-windowed sinc at distance x >= 0 input samples; D is the cutoff over half the input rate.
double windowedSinc(double x, int halfLength, double normalisedCutoff, double i0Beta)
{
    // u is the distance as a fraction of the half length; beyond it (u > 1) the window, and so the
    // coefficient, is 0.
    const double u = x / halfLength;
    const double window = u <= 1.0 ? besselI0(kaiserBeta * std::sqrt(1.0 - u * u)) / i0Beta : 0.0;
    const double d = normalisedCutoff;
    // At x = 0 the sinc takes its limit, the normalised cutoff itself: 0.955 for the up stage at
    // 44100 Hz.
    const double sinc =
        x != 0.0 ? d * std::sin(std::numbers::pi * d * x) / (std::numbers::pi * d * x) : d;
    return window * sinc;
}

// A rate given as a whole number of Hz, or 0 when it is not one.
std::int64_t wholeRate(double rate)
{
    // Example: 44100.0 gives 44100, while 44100.5 gives 0 and forces the table path.
    const auto rounded = std::llround(rate);
    return std::abs(rate - static_cast<double>(rounded)) <= 1e-6 ? rounded : 0;
}

// Eight independent partial sums let the compiler vectorise without reassociating one chain.
float dotProduct(const float* a, const float* b, int count) noexcept
{
    float partial[8] = {};
    int k = 0;
    for (; k + 8 <= count; k += 8)
        for (int lane = 0; lane < 8; ++lane)
            partial[lane] += a[k + lane] * b[k + lane];
    float sum = ((partial[0] + partial[4]) + (partial[1] + partial[5]))
                + ((partial[2] + partial[6]) + (partial[3] + partial[7]));
    for (; k < count; ++k)
        sum += a[k] * b[k];
    return sum;
}

std::int64_t wrap(std::int64_t index, int length) noexcept
{
    // The % operator keeps the dividend's sign, so -3 wrapped into 10 is -3 + 10 = 7.
    const auto r = index % length;
    return r < 0 ? r + length : r;
}
} // namespace

void ResamplerStage::prepare(
    double inRate, double outRate, int halfLengthSamples, double cutoffHz, int maxInputSamples)
{
    halfLength = halfLengthSamples;
    maxInput = maxInputSamples;
    // Example: 44100 to 48000 gives 0.91875 input samples per output; 48000 to 44100 gives about
    // 1.0884.
    step = inRate / outRate;

    const double i0Beta = besselI0(kaiserBeta);
    const double normalisedCutoff = 2.0 * cutoffHz / inRate;

    // The table covers distances 0 to halfLength. The extra point keeps idx + 1 in range when a
    // distance reaches exactly halfLength, which gives idx = halfLength × 512.
    table.assign(static_cast<std::size_t>(halfLength) * tablePointsPerSample + 2, 0.0f);
    for (std::size_t j = 0; j < table.size(); ++j)
    {
        const double x = static_cast<double>(j) / tablePointsPerSample;
        table[j] = static_cast<float>(windowedSinc(x, halfLength, normalisedCutoff, i0Beta));
    }

    // Example: maxInput 512 and halfLength 48 give 1024 + 192 + 64 = 1280 samples.
    historyLength = 2 * maxInput + 4 * halfLength + 64;
    taps = 2 * halfLength;
    exact = false;
    inFactor = 1;
    outFactor = 1;
    polyphase.clear();

    const auto wholeIn = wholeRate(inRate);
    const auto wholeOut = wholeRate(outRate);
    if (wholeIn > 0 && wholeOut > 0)
    {
        // Example: 44100 and 48000 share a divisor of 300, so the up stage gets L = 147, M = 160
        // and the down stage L = 160, M = 147.
        const auto g = std::gcd(wholeIn, wholeOut);
        inFactor = static_cast<int>(wholeIn / g);
        outFactor = static_cast<int>(wholeOut / g);
    }
    // Both of those are within 1024 and take the exact path. A pair like 48000 to 44101, whose M
    // is 44101, takes the table path.
    if (wholeIn > 0 && wholeOut > 0 && outFactor <= maxExactOutFactor)
    {
        polyphase.assign(static_cast<std::size_t>(outFactor) * taps, 0.0f);
        for (int row = 0; row < outFactor; ++row)
            for (int k = 0; k < taps; ++k)
            {
                // Row r is the output phase r / M. Tap k weighs the input at offset k + 1 -
                // halfLength from the read position, so its coefficient is the filter at the
                // distance between the two. This matches the table path's j loop.
                const double x = static_cast<double>(row) / outFactor - (k + 1 - halfLength);
                polyphase[static_cast<std::size_t>(row) * taps + k] = static_cast<float>(
                    windowedSinc(std::abs(x), halfLength, normalisedCutoff, i0Beta));
            }
        exact = true;
    }
    // On the exact path every sample is stored twice, historyLength apart, so a row's taps are
    // contiguous.
    history.assign((exact ? 2 : 1) * static_cast<std::size_t>(historyLength), 0.0f);
    reset();
}

void ResamplerStage::reset() noexcept
{
    std::fill(history.begin(), history.end(), 0.0f);
    // The ring counts as already holding 2 × halfLength zeros, and reading starts halfLength into
    // them. Real input therefore begins halfLength samples after the read position, which is the
    // stage's delay.
    inputCount = 2 * halfLength;
    readTime = halfLength;
    writeIndex = (2 * halfLength) % historyLength;
    readPosition = halfLength;
    phase = 0;
}

int ResamplerStage::process(const float* input,
                            int count,
                            float* output,
                            int outputCapacity) noexcept
{
    return exact ? processExact(input, count, output, outputCapacity)
                 : processTable(input, count, output, outputCapacity);
}

int ResamplerStage::processExact(const float* input,
                                 int count,
                                 float* output,
                                 int outputCapacity) noexcept
{
    float* ring = history.data();
    for (int i = 0; i < count; ++i)
    {
        ring[writeIndex] = input[i];
        ring[historyLength + writeIndex] = input[i];
        if (++writeIndex == historyLength)
            writeIndex = 0;
    }

    // Oldest read position whose taps are still in the ring, with a margin. If too few outputs
    // were taken for too long, reading jumps ahead to it at phase 0 rather than using overwritten
    // samples.
    const std::int64_t lowest = inputCount + count + 2 * halfLength - historyLength;
    inputCount += count;
    if (readPosition < lowest)
    {
        readPosition = lowest;
        phase = 0;
    }

    // A read needs taps up to readPosition + halfLength, so it waits until that input index has
    // been written.
    for (int i = 0; i < outputCapacity; ++i)
    {
        if (readPosition + halfLength >= inputCount)
            return i;
        const auto start = wrap(readPosition - halfLength + 1, historyLength);
        output[i] = dotProduct(
            ring + start, polyphase.data() + static_cast<std::size_t>(phase) * taps, taps);
        // Example for L = 147, M = 160: the phase goes 0, 147, then 294 gives a one-sample step
        // and phase 134. The position advances 147/160 of an input sample per output.
        phase += inFactor;
        readPosition += phase / outFactor;
        phase %= outFactor;
    }
    return std::max(outputCapacity, 0);
}

int ResamplerStage::processTable(const float* input,
                                 int count,
                                 float* output,
                                 int outputCapacity) noexcept
{
    float* ring = history.data();
    for (int i = 0; i < count; ++i)
    {
        ring[writeIndex] = input[i];
        if (++writeIndex == historyLength)
            writeIndex = 0;
    }

    const std::int64_t lowest = inputCount + count + 2 * halfLength - historyLength;
    inputCount += count;
    if (readTime < static_cast<double>(lowest))
        readTime = static_cast<double>(lowest);

    const float* points = table.data();
    for (int i = 0; i < outputCapacity; ++i)
    {
        const double whole = std::floor(readTime);
        const auto d = static_cast<std::int64_t>(whole);
        if (d + halfLength >= inputCount)
            return i;
        const double fraction = readTime - whole;
        double sum = 0.0;
        auto index = wrap(d + 1 - halfLength, historyLength);
        for (int j = 1 - halfLength; j <= halfLength; ++j)
        {
            // Example: fraction 0.3 and j = 0 give a = 153.6, so the coefficient is points[153]
            // blended 0.6 of the way to points[154].
            const double a = std::abs(fraction - j) * tablePointsPerSample;
            const int idx = static_cast<int>(a);
            const float coefficient =
                points[idx] + (points[idx + 1] - points[idx]) * static_cast<float>(a - idx);
            sum += static_cast<double>(history[static_cast<std::size_t>(index)]) * coefficient;
            if (++index == historyLength)
                index = 0;
        }
        output[i] = static_cast<float>(sum);
        readTime += step;
    }
    return std::max(outputCapacity, 0);
}
} // namespace zorvek
