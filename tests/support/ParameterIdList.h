#pragma once

namespace zorvek::test
{
/** Every parameter ID, in the layout's order. */
inline constexpr const char* allParameterIds[] = {"rate",
                                                  "wave",
                                                  "depth",
                                                  "footswitch",
                                                  "bypass",
                                                  "bufferedBypass",
                                                  "calibrationSource",
                                                  "calibrationLevel"};
} // namespace zorvek::test
