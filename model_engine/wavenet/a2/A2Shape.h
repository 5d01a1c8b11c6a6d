#pragma once

#include <array>
#include <nlohmann/json.hpp>

namespace neural::wavenet::a2_fast
{
/** Layers of the fixed A2 network: one layer array of 23 dilated convolutions. */
inline constexpr int A2_LAYER_COUNT = 23;

/** Kernel size of each layer, in processing order. */
inline constexpr std::array<int, A2_LAYER_COUNT> A2_KERNEL_SIZES = {
    6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 15, 15, 6, 6, 6, 6, 6, 6, 6};

/** Dilation of each layer, in processing order. */
inline constexpr std::array<int, A2_LAYER_COUNT> A2_DILATIONS = {
    1, 3, 7, 17, 41, 101, 239, 1, 3, 7, 17, 41, 101, 239, 1, 13, 1, 3, 7, 17, 41, 101, 239};

/** Kernel size of the head convolution (C channels to one output, dilation 1). */
inline constexpr int A2_HEAD_KERNEL_SIZE = 16;

/** Frames of history a layer keeps: (kernel_size - 1) x dilation. */
constexpr int a2_history_length(int layer) noexcept
{
    return (A2_KERNEL_SIZES[static_cast<std::size_t>(layer)] - 1)
           * A2_DILATIONS[static_cast<std::size_t>(layer)];
}

/** Silent samples the first prewarm feeds: every layer's history plus the head's taps. */
constexpr int a2_prewarm_sample_count() noexcept
{
    int total = A2_HEAD_KERNEL_SIZE;
    for (int layer = 0; layer < A2_LAYER_COUNT; ++layer)
        total += a2_history_length(layer);
    return total;
}

/** True, with channels set to 8 or 3, when a WaveNet "config" describes exactly the A2 network
    (one array of the fixed kernel sizes and dilations, input and condition of one channel,
    bottleneck = channels, LeakyReLU 0.01 everywhere, no gating, an active ungrouped layer1x1, a
    biased head of kernel 16 to one output, no head1x1, no FiLM, no conditioning model, no
   post-stack head, not slimmable). False at the first condition that fails. Throws only the JSON
   library's type errors for values of the wrong type (a non-object layer array, a non-numeric
   "channels", ...) and, for an integer outside the int range, the error the general parser gives
   it ("Layer array 0: \"channels\" is out of range"). [any thread] */
bool matches_a2_shape(const nlohmann::json& config, int& channels);
} // namespace neural::wavenet::a2_fast
