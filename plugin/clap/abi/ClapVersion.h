#pragma once

// Our own declarations of the CLAP 1.2 C ABI, written from the public specification. Layouts must
// match the ABI byte for byte: hosts built against any CLAP 1.x header load these structures.

#include <cstdint>

extern "C" {
/** A CLAP version triple. */
typedef struct clap_version
{
    uint32_t major;
    uint32_t minor;
    uint32_t revision;
} clap_version_t;

/** Identifier of parameters, ports, timers and configurations. */
typedef uint32_t clap_id;
}

/** The CLAP version this module declares. */
inline constexpr clap_version_t kClapVersion{1, 2, 7};
/** The "no id" value. */
inline constexpr clap_id kClapInvalidId = UINT32_MAX;
/** Fixed sizes of the name and path buffers in the ABI. */
inline constexpr std::uint32_t kClapNameSize = 256;
inline constexpr std::uint32_t kClapPathSize = 1024;

/** Hosts and plug-ins of the same major version (1 and up) are compatible. */
inline constexpr bool clapVersionIsCompatible(const clap_version_t& v) noexcept
{
    return v.major >= 1;
}
