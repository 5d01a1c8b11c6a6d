/*
 * Provides saturating size arithmetic and the budget checks built on it. Footprints are added and
 * scaled through size_sum and size_product, so an absurd count from a document saturates at the
 * int64 maximum and fails the check instead of wrapping to a small number.
 */
#include "model_engine/dsp/ResourceBudget.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string>

namespace neural
{
namespace
{
constexpr std::int64_t largest = std::numeric_limits<std::int64_t>::max();
} // namespace

std::int64_t size_sum(std::int64_t a, std::int64_t b) noexcept
{
    a = std::max<std::int64_t>(a, 0);
    b = std::max<std::int64_t>(b, 0);
    // Example: a = max - 1 and b = 5 gives a > max - 5, so the result is the maximum.
    return a > largest - b ? largest : a + b;
}

std::int64_t size_product(std::int64_t a, std::int64_t b) noexcept
{
    a = std::max<std::int64_t>(a, 0);
    b = std::max<std::int64_t>(b, 0);
    // The early return also keeps the division below from dividing by zero.
    if (a == 0 || b == 0)
        return 0;
    // a > largest / b is exactly the case where a x b would overflow.
    return a > largest / b ? largest : a * b;
}

std::int64_t StateFootprint::AtBlock(std::int64_t frames) const noexcept
{
    // Example: 1000 fixed bytes and 24 bytes per frame at 512 frames give 13288 bytes.
    return size_sum(fixed_bytes, size_product(bytes_per_frame, frames));
}

StateFootprint& StateFootprint::operator+=(const StateFootprint& other) noexcept
{
    fixed_bytes = size_sum(fixed_bytes, other.fixed_bytes);
    bytes_per_frame = size_sum(bytes_per_frame, other.bytes_per_frame);
    return *this;
}

void require_state_within_budget(const StateFootprint& state, int frames, const char* what)
{
    // With frames 0 this is the fixed part alone.
    const std::int64_t bytes = state.AtBlock(frames);
    if (bytes > budget::max_state_bytes)
    {
        const std::string block =
            frames > 0 ? " at blocks of " + std::to_string(frames) + " frames" : "";
        throw std::runtime_error(std::string(what) + " needs " + std::to_string(bytes)
                                 + " bytes of state" + block + ", more than the "
                                 + std::to_string(budget::max_state_bytes) + " a model may use");
    }
}

void require_prewarm_within_budget(std::int64_t samples, const char* what)
{
    if (samples > budget::max_prewarm_samples)
        throw std::runtime_error(std::string(what) + " needs a prewarm of "
                                 + std::to_string(samples) + " samples, more than the "
                                 + std::to_string(budget::max_prewarm_samples)
                                 + " a model may use");
}
} // namespace neural
