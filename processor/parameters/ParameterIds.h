#pragma once

namespace zorvek::ParameterIds
{
// The keys by which the processor, the editor and the host address the parameter tree.
inline constexpr const char* rate = "rate";
inline constexpr const char* wave = "wave";
inline constexpr const char* depth = "depth";
inline constexpr const char* footswitch = "footswitch";
inline constexpr const char* bypass = "bypass";
inline constexpr const char* bufferedBypass = "bufferedBypass";
inline constexpr const char* calibrationSource = "calibrationSource";
inline constexpr const char* calibrationLevel = "calibrationLevel";

/** The parameter tree's state type, also the root tag of the host state's XML. */
inline constexpr const char* stateType = "PARAMETERS";
} // namespace zorvek::ParameterIds
