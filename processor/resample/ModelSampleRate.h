#pragma once

namespace zorvek
{
/** The rate at which both tone models run, in Hz, whatever the host's rate: the model slots reset
    their models at it, the converter pairs convert to it and back, and the latency scales by it. */
inline constexpr double modelSampleRate = 48000.0;
} // namespace zorvek
