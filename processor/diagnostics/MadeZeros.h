#pragma once

#include <cstdint>
#include <span>

namespace zorvek
{
/** Per output sample, which channels the chain itself made an exact zero on purpose: the tremolo's
    gain at zero (or a product with it too small for a float) and a slice the silence gate cleared.
    Bit c stands for channel c (channels 0 to 7). Such zeros are no dropout. */
using MadeZeroFlags = std::uint8_t;

/** One flag byte per sample of a block; samples past its end count as unmarked. */
using MadeZeros = std::span<const MadeZeroFlags>;

inline constexpr int madeZeroChannels = 8;
inline constexpr MadeZeroFlags allChannelsMadeZero = 0xff;

/** The flag of one channel (0 to 7). */
constexpr MadeZeroFlags madeZeroBit(int channel) noexcept
{
    return static_cast<MadeZeroFlags>(1u << channel);
}
} // namespace zorvek
