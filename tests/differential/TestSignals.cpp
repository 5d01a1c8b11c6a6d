/*
 * Makes the inputs of differential runs. channel() turns each InputKind into a recipe built on a
 * random mix of sines and noise, which is then halved, scaled and clamped, or sprinkled with
 * zeros, spikes, infinities or NaNs. make_input draws the channels one after another from the same
 * Random, so the signals depend on the generator's state and on the order of calls.
 * split_into_blocks cuts a run into block sizes that include empty and single-frame blocks.
 */
#include "tests/differential/TestSignals.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace differential
{
namespace
{
constexpr double pi = 3.14159265358979323846;

/** A few sines and some noise, at most about 1 in magnitude. */
std::vector<double> audio(int frames, Random& random)
{
    std::vector<double> samples(static_cast<std::size_t>(frames), 0.0);
    const int partials = random.Int(1, 3);
    for (int p = 0; p < partials; ++p)
    {
        const double frequency = random.LogUniform(1e-3, 0.45); // cycles per sample
        const double amplitude = random.Uniform(0.05, 0.5);
        const double phase = random.Uniform(0.0, 2.0 * pi);
        for (int i = 0; i < frames; ++i)
            samples[static_cast<std::size_t>(i)] +=
                amplitude * std::sin(2.0 * pi * frequency * i + phase);
    }
    const double noise = random.Uniform(0.0, 0.2);
    for (double& sample : samples)
        sample += noise * random.Uniform(-1.0, 1.0);
    return samples;
}

/** Replaces about one sample in every `spacing` (and now and then a short run) with value(). */
template <typename Value>
void sprinkle(std::vector<double>& samples, int spacing, Random& random, Value value)
{
    // Each sample starts a replacement with a chance of 1 in spacing, so a spacing of 200 gives
    // about five starts per thousand samples.
    for (std::size_t i = 0; i < samples.size(); ++i)
        if (random.Int(1, spacing) == 1)
        {
            // One start in five becomes a run of 2 to 40 samples, cut at the end of the vector.
            // value() is called for every replaced sample, and a later start can overwrite part of
            // an earlier run.
            const std::size_t run =
                random.Chance(0.2) ? static_cast<std::size_t>(random.Int(2, 40)) : 1;
            for (std::size_t k = i; k < std::min(samples.size(), i + run); ++k)
                samples[k] = value();
        }
}

std::vector<double> channel(InputKind kind, int frames, Random& random)
{
    const auto count = static_cast<std::size_t>(frames);
    switch (kind)
    {
    case InputKind::silence:
        return std::vector<double>(count, 0.0);
    case InputKind::audio:
        return audio(frames, random);
    case InputKind::loud:
    {
        auto samples = audio(frames, random);
        const double scale = random.Uniform(1e3, 3e3);
        // Clamping at 0.6 of the scale makes flat stretches. With a scale of 2000, a sample of 0.8
        // becomes 1600 and is clipped to 1200.
        for (double& sample : samples)
            sample = std::clamp(sample * scale, -scale * 0.6, scale * 0.6);
        return samples;
    }
    case InputKind::wide:
    {
        std::vector<double> samples(count);
        // One sample in twenty is exactly zero. The rest are spread log-uniformly over twelve
        // decades with a random sign.
        for (double& sample : samples)
            sample = random.Chance(0.05) ? 0.0 : random.Sign() * random.LogUniform(1e-9, 1e3);
        return samples;
    }
    case InputKind::denormal:
    {
        std::vector<double> samples(count);
        const double smallest_normal = std::numeric_limits<float>::min();
        const double smallest_denormal = std::numeric_limits<float>::denorm_min();
        for (double& sample : samples)
        {
            // Cases 0, 1 and 2 each take one draw in five, and the default takes the remaining
            // two, so single-precision denormals are the most common.
            switch (random.Int(0, 4))
            {
            case 0:
                // This is below the smallest normal double, so it is a denormal in double
                // precision and becomes 0 when converted to float.
                sample = random.Sign() * 1e-310;
                break;
            case 1:
                sample = random.Sign() * 0.0;
                break;
            case 2:
                sample = random.Sign() * random.LogUniform(smallest_normal, 1e3 * smallest_normal);
                break;
            default:
                sample = random.Sign() * random.LogUniform(smallest_denormal, smallest_normal);
                break;
            }
        }
        return samples;
    }
    case InputKind::bursts:
    {
        auto samples = audio(frames, random);
        for (double& sample : samples)
            sample *= 0.5;
        // Zeros go in first and spikes second, so a spike can overwrite part of a silent run.
        sprinkle(samples, 150, random, [] { return 0.0; });
        sprinkle(
            samples, 300, random, [&] { return random.Sign() * random.LogUniform(10.0, 1e3); });
        return samples;
    }
    case InputKind::infinite:
    {
        auto samples = audio(frames, random);
        sprinkle(samples, 200, random, [&] {
            return random.Sign() * std::numeric_limits<double>::infinity();
        });
        return samples;
    }
    case InputKind::not_a_number:
        // Breaks out to the NaN recipe after the switch, which also serves any value outside the
        // listed enumerators.
        break;
    }
    auto samples = audio(frames, random);
    sprinkle(samples, 300, random, [] { return std::numeric_limits<double>::quiet_NaN(); });
    return samples;
}
} // namespace

const char* name(InputKind kind)
{
    switch (kind)
    {
    case InputKind::silence:
        return "silence";
    case InputKind::audio:
        return "audio";
    case InputKind::loud:
        return "loud (+-1e3)";
    case InputKind::wide:
        return "wide (1e-9 .. 1e3)";
    case InputKind::denormal:
        return "denormal";
    case InputKind::bursts:
        return "bursts";
    case InputKind::infinite:
        return "infinite";
    case InputKind::not_a_number:
        break;
    }
    return "NaN";
}

bool is_non_finite(InputKind kind)
{
    return kind == InputKind::infinite || kind == InputKind::not_a_number;
}

std::vector<std::vector<double>>
make_input(InputKind kind, int channels, int frames, Random& random)
{
    std::vector<std::vector<double>> input;
    for (int c = 0; c < channels; ++c)
        input.push_back(channel(kind, frames, random));
    return input;
}

std::vector<int> split_into_blocks(int frames, int max_block, Random& random)
{
    std::vector<int> blocks;
    int left = frames;
    while (left > 0)
    {
        // The pick chooses the size: below 0.04 an empty block, below 0.2 a single frame, below
        // 0.3 a full max_block, and otherwise the uniform draw below. That draw is made every
        // time, so each iteration uses two draws.
        const double pick = random.Unit();
        int size = random.Int(1, max_block);
        if (pick < 0.04)
            size = 0;
        else if (pick < 0.2)
            size = 1;
        else if (pick < 0.3)
            size = max_block;
        // The last block is cut to what is left. With frames 5 and max_block 4, a block of 4 can
        // be followed by a draw of 3 that is cut to 1. Empty blocks leave left unchanged, and
        // frames of 0 or less give no blocks.
        size = std::min(size, left);
        blocks.push_back(size);
        left -= size;
    }
    return blocks;
}
} // namespace differential
