#pragma once

#include "model_engine/wavenet/LayerArrayParams.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace neural::wavenet
{
/** A feature-wise modulation position of a layer. Its key, its settings and its place in the
    reading and weight order are its row of film_slots. */
enum class FiLMSlot : std::uint8_t
{
    conv_pre,
    conv_post,
    input_mixin_pre,
    input_mixin_post,
    activation_pre,
    activation_post,
    layer1x1_post,
    head1x1_post
};

/** The signal of a layer that a FiLM position scales (and shifts). */
enum class FiLMSignal : std::uint8_t
{
    /** The layer's input (channels rows). */
    layer_input,
    /** The convolution's or the input mixin's output, or their sum z (the gated bottleneck). */
    pre_activation,
    /** The condition (condition_size rows). */
    condition,
    /** The activation result (bottleneck rows). */
    activation,
    /** layer1x1's output (channels rows); exists only while layer1x1 is active. */
    layer1x1_output,
    /** head1x1's output (its out_channels rows); exists only while head1x1 is active. */
    head1x1_output
};

/** The row counts of a layer's signals, in 64 bits so that sizing can saturate. */
struct LayerSignalRows
{
    std::int64_t channels;
    std::int64_t bottleneck;
    /** bottleneck x 2 when the layer is gated or blended, else bottleneck. */
    std::int64_t gated_bottleneck;
    std::int64_t condition;
    std::int64_t head1x1;

    /** Rows of the signal. [any thread] */
    constexpr std::int64_t of(FiLMSignal signal) const noexcept
    {
        switch (signal)
        {
        case FiLMSignal::layer_input:
        case FiLMSignal::layer1x1_output:
            return channels;
        case FiLMSignal::pre_activation:
            return gated_bottleneck;
        case FiLMSignal::condition:
            return condition;
        case FiLMSignal::activation:
            return bottleneck;
        case FiLMSignal::head1x1_output:
            return head1x1;
        }
        return 0;
    }
};

/** One FiLM position: its key in a layer-array object, its settings in LayerArrayParams and the
    signal it modulates. */
struct FiLMSlotInfo
{
    FiLMSlot slot;
    const char* key;
    FiLMParams LayerArrayParams::*settings;
    FiLMSignal signal;
};

/** Every FiLM position of a layer, in the order a layer-array object is read and a layer reads its
    weights. */
inline constexpr auto film_slots = std::to_array<FiLMSlotInfo>({
    {FiLMSlot::conv_pre,
     "conv_pre_film",
     &LayerArrayParams::conv_pre_film,
     FiLMSignal::layer_input},
    {FiLMSlot::conv_post,
     "conv_post_film",
     &LayerArrayParams::conv_post_film,
     FiLMSignal::pre_activation},
    {FiLMSlot::input_mixin_pre,
     "input_mixin_pre_film",
     &LayerArrayParams::input_mixin_pre_film,
     FiLMSignal::condition},
    {FiLMSlot::input_mixin_post,
     "input_mixin_post_film",
     &LayerArrayParams::input_mixin_post_film,
     FiLMSignal::pre_activation},
    {FiLMSlot::activation_pre,
     "activation_pre_film",
     &LayerArrayParams::activation_pre_film,
     FiLMSignal::pre_activation},
    {FiLMSlot::activation_post,
     "activation_post_film",
     &LayerArrayParams::activation_post_film,
     FiLMSignal::activation},
    {FiLMSlot::layer1x1_post,
     "layer1x1_post_film",
     &LayerArrayParams::layer1x1_post_film,
     FiLMSignal::layer1x1_output},
    {FiLMSlot::head1x1_post,
     "head1x1_post_film",
     &LayerArrayParams::head1x1_post_film,
     FiLMSignal::head1x1_output},
});

/** False for layer1x1's or head1x1's output while that convolution is inactive: a FiLM of such a
    signal has nothing to modulate. [any thread] */
constexpr bool film_signal_exists(const LayerArrayParams& params, FiLMSignal signal) noexcept
{
    return (signal != FiLMSignal::layer1x1_output || params.layer1x1.active)
           && (signal != FiLMSignal::head1x1_output || params.head1x1.active);
}

/** The slot's index in an array of film_slots.size() entries (not its place in the order). */
constexpr std::size_t film_index(FiLMSlot slot) noexcept
{
    return static_cast<std::size_t>(slot);
}

namespace detail
{
constexpr bool every_film_slot_once() noexcept
{
    std::array<bool, film_slots.size()> seen{};
    for (const auto& row : film_slots)
    {
        const auto index = film_index(row.slot);
        if (index >= seen.size() || seen[index])
            return false;
        seen[index] = true;
    }
    return true;
}
} // namespace detail
static_assert(detail::every_film_slot_once(), "film_slots must name every FiLMSlot once");
} // namespace neural::wavenet
