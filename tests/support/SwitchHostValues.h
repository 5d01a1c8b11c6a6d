#pragma once

// Values a host may set on an on/off parameter, in pairs: the first is saved with the state, the
// second is set before that state is restored. Both of a pair may mean the same switch state.

#include <ostream>

namespace zorvek::test
{
struct SwitchHostValues
{
    const char* name;
    float saved;
    float beforeRestore;
};

inline constexpr SwitchHostValues switchHostValues[]{
    {"OnThenOn", 0.9f, 0.57f},
    {"OffThenOff", 0.2f, 0.45f},
    {"OnThenOff", 0.7f, 0.1f},
    {"OffThenOn", 0.3f, 0.8f},
};

inline void PrintTo(const SwitchHostValues& values, std::ostream* os)
{
    *os << values.name;
}

/** The exact value an on/off parameter holds once a host has set hostValue. */
inline constexpr float snappedSwitch(float hostValue)
{
    return hostValue >= 0.5f ? 1.0f : 0.0f;
}
} // namespace zorvek::test
