#pragma once

#include <cstdint>

namespace zorvek
{
/** Counts consecutive silent input samples. Once the count reaches the limit, silent slices are
    gated (cleared and not processed) until a slice with signal arrives. Allocates nothing. */
class SilenceGate
{
public:
    /** Sets the limit to 0.75 s of samples and restarts the count. [message thread] */
    void prepare(double sampleRate) noexcept;

    /** Counts one slice and tells whether it is gated. [audio thread] */
    bool isGated(bool sliceIsSilent, int numSamples) noexcept;

    /** Starts counting from zero again. [audio thread] */
    void restart() noexcept { silentSampleCount = 0; }

    std::int64_t getSilentSampleCount() const noexcept { return silentSampleCount; }
    std::int64_t getSilenceLimit() const noexcept { return silenceLimit; }

private:
    std::int64_t silentSampleCount = 0;
    std::int64_t silenceLimit = 36000;
};
} // namespace zorvek
