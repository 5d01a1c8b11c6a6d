#pragma once

#include <cstdint>

namespace neural
{
/** The most one model document may ask of the machine. A model document is outside input: these
    limits are checked, in 64-bit arithmetic, before anything of the size they guard is allocated,
    so a hostile document is refused before it costs more than the budget. */
namespace budget
{
/** Bytes of model state (weights as the layers store them, histories and block buffers) of one
    document, every model nested in it included. */
inline constexpr std::int64_t max_state_bytes = std::int64_t{256} << 20;
/** Samples of silence a prewarm may feed: ten seconds at the 48 kHz the models run at. */
inline constexpr std::int64_t max_prewarm_samples = 10 * 48000;
/** Models nested inside models (chain members, container choices, conditioning models). */
inline constexpr int max_nesting_depth = 16;
} // namespace budget

/** a + b for sizes: negative terms count as 0, and the sum saturates at the largest int64 instead
    of overflowing. [any thread] */
std::int64_t size_sum(std::int64_t a, std::int64_t b) noexcept;
/** a x b for sizes, negative factors counting as 0, saturating like size_sum. [any thread] */
std::int64_t size_product(std::int64_t a, std::int64_t b) noexcept;

/** Memory a model's state takes: fixed_bytes whatever the block size, plus bytes_per_frame for
    every frame of max_buffer_size. Composite models add up their children's. */
struct StateFootprint
{
    std::int64_t fixed_bytes = 0;
    std::int64_t bytes_per_frame = 0;

    /** Bytes at blocks of frames frames (saturating). */
    std::int64_t AtBlock(std::int64_t frames) const noexcept;
    StateFootprint& operator+=(const StateFootprint& other) noexcept;
};

/** Throws std::runtime_error "<what> needs N bytes of state at blocks of F frames, more than the
    268435456 a model may use" (without the block part for frames 0) when the footprint at blocks
    of frames frames exceeds the budget. Allocates only to throw, so a Reset at an unchanged size
    stays allocation-free. [any thread] */
void require_state_within_budget(const StateFootprint& state, int frames, const char* what);

/** Throws std::runtime_error "<what> needs a prewarm of N samples, more than the 480000 a model may
    use" when samples exceeds the budget. [any thread] */
void require_prewarm_within_budget(std::int64_t samples, const char* what);
} // namespace neural
