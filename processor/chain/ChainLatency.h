#pragma once

#include "processor/resample/ModelSampleRate.h"

#include <optional>

namespace zorvek
{
/** Half lengths of the first resampler pair of a slot: the up stage's in host samples, the down
    stage's in 48 kHz samples. */
struct ResamplerHalfLengths
{
    int up = 0;
    int down = 0;
};

/** What the latency depends on. */
struct LatencyInputs
{
    /** The host's rate in Hz; before a prepare, the models' own. */
    double sampleRate = modelSampleRate;
    bool resampling = false;
    /** An empty primary slot passes audio without delay: its path then adds no latency. */
    bool primaryHasModel = true;
    std::optional<ResamplerHalfLengths> primaryResamplers;
    bool bufferedHasModel = false;
    std::optional<ResamplerHalfLengths> bufferedResamplers;
};

/** The latency reported to the host and the extra delays that align the two model paths to it,
    in host samples. */
struct ChainLatency
{
    int reported = 16;
    int bufferedExtraDelay = 16;
    int primaryExtraDelay = 0;

    bool operator==(const ChainLatency&) const = default;
};

/** Latency of the models at 48 kHz, in samples. */
inline constexpr double primaryModelLatency = 16.0;
inline constexpr double bufferedModelLatency = 15.9;

/** Computes the latency of the chain. [any thread] */
ChainLatency computeChainLatency(const LatencyInputs& inputs) noexcept;
} // namespace zorvek
