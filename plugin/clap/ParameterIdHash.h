#pragma once

#include <cstdint>
#include <string_view>

namespace zorvek::clap
{
/** The CLAP id of a parameter: h = h * 31 + c over the bytes of its ID, wrapping at 32 bits.
    Hosts store these ids in projects, so the formula never changes. [any thread] */
constexpr std::uint32_t parameterIdHash(std::string_view parameterId) noexcept
{
    std::uint32_t h = 0;
    for (const char c : parameterId)
        h = h * 31u + static_cast<std::uint32_t>(static_cast<unsigned char>(c));
    return h;
}
} // namespace zorvek::clap
