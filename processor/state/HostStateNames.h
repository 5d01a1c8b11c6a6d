#pragma once

namespace zorvek::HostStateNames
{
// The names of the host state's XML: the parameter tree writes one element per parameter with its
// ID and value, and the processor adds the calibrated device's name to the root.
inline constexpr const char* deviceNameAttribute = "lastCalibratedDeviceName";
inline constexpr const char* parameterElement = "PARAM";
inline constexpr const char* idAttribute = "id";
inline constexpr const char* valueAttribute = "value";
} // namespace zorvek::HostStateNames
