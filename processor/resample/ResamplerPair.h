#pragma once

#include "processor/resample/ModelSampleRate.h"
#include "processor/resample/ResamplerStage.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace zorvek
{
/** Runs one channel at the host rate through a 48 kHz model: host rate to 48 kHz, the model step,
    48 kHz back to the host rate, and a queue that turns the uneven converter output into exactly
    one host block per call.

    Delay: halfLength0 host samples (up) + 48 samples at 48 kHz (down) + 3 queued host samples,
    that is halfLength0 + 48 x hostRate / 48000 + 3 host samples, before the model's own. */
class ResamplerPair
{
public:
    /** Half length of the down stage, in 48 kHz samples. */
    static constexpr int downHalfLength = 48;
    /** Zero samples a reset pair holds in its queue. */
    static constexpr int leadingQueuedSamples = 3;

    /** Designs both stages and sizes every buffer for host blocks of up to hostMaxBlockSize samples
        and 48 kHz blocks of up to internalBlockSize samples; leaves the pair reset. Allocates.
        [message thread] */
    void prepare(double hostRate, int hostMaxBlockSize, int internalBlockSize);

    /** Resets both stages and refills the queue with its three leading zeros. Allocates nothing.
        [any thread] */
    void reset() noexcept;

    /** Replaces numSamples (at most hostMaxBlockSize) host-rate samples of one channel by the
        model's output at the host rate. modelStep(const float* in, float* out, int k) turns k
        samples at 48 kHz into k samples. Allocates nothing. [audio thread] */
    template <typename ModelStep>
    void process(float* channel, int numSamples, ModelStep&& modelStep) noexcept;

    /** Delay of the pair in host samples, before the model's own. */
    double delaySamples(double hostRate) const noexcept
    {
        return up.getHalfLength() + down.getHalfLength() * hostRate / modelSampleRate
               + leadingQueuedSamples;
    }

    ResamplerStage up;
    ResamplerStage down;

private:
    void queueAndEmit(int produced, float* channel, int numSamples) noexcept;

    std::vector<float> toModel;
    std::vector<float> fromModel;
    std::vector<float> resampled;
    std::vector<float> outputQueue;
    int queued = 0;
};

template <typename ModelStep>
void ResamplerPair::process(float* channel, int numSamples, ModelStep&& modelStep) noexcept
{
    const int k = up.process(channel, numSamples, toModel.data(), static_cast<int>(toModel.size()));
    int produced = 0;
    if (k >= 1)
    {
        modelStep(static_cast<const float*>(toModel.data()), fromModel.data(), k);
        produced =
            down.process(fromModel.data(), k, resampled.data(), static_cast<int>(resampled.size()));
    }
    queueAndEmit(produced, channel, numSamples);
}
} // namespace zorvek
