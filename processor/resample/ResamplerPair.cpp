/*
 * Prepares, resets and drains one channel's converter pair. prepare designs both stages with one
 * shared cutoff, sizes the scratch buffers and the output queue, then resets them. queueAndEmit
 * appends each call's down-stage output to the queue and hands back exactly numSamples samples,
 * padding with zeros when the queue runs short.
 */
#include "processor/resample/ResamplerPair.h"

#include <cmath>

namespace zorvek
{
void ResamplerPair::prepare(double hostRate, int hostMaxBlockSize, int internalBlockSize)
{
    // 1 ms of host audio, and a passband up to 95.5 % of the lower Nyquist frequency.
    const int halfLength0 = std::max(2, static_cast<int>(std::llround(hostRate * 0.001)));
    // Example at 44100 Hz: halfLength0 is llround(44.1) = 44, and the cutoff is 22050 × 0.955 ≈
    // 21058 Hz.
    const double cutoffHz = std::min(modelSampleRate, hostRate) * 0.5 * 0.955;

    up.prepare(hostRate, modelSampleRate, halfLength0, cutoffHz, hostMaxBlockSize);
    down.prepare(modelSampleRate, hostRate, downHalfLength, cutoffHz, internalBlockSize);

    toModel.assign(static_cast<std::size_t>(internalBlockSize), 0.0f);
    fromModel.assign(static_cast<std::size_t>(internalBlockSize), 0.0f);
    // One 48 kHz block of internalBlockSize samples yields about internalBlockSize / step host
    // samples; the 10 extra absorb rounding.
    resampled.assign(static_cast<std::size_t>(std::ceil(internalBlockSize / down.getStep())) + 10,
                     0.0f);
    outputQueue.assign(2 * static_cast<std::size_t>(hostMaxBlockSize) + 256, 0.0f);
    reset();
}

void ResamplerPair::reset() noexcept
{
    up.reset();
    down.reset();
    std::fill(outputQueue.begin(), outputQueue.end(), 0.0f);
    queued = std::min(leadingQueuedSamples, static_cast<int>(outputQueue.size()));
}

void ResamplerPair::queueAndEmit(int produced, float* channel, int numSamples) noexcept
{
    // Whatever does not fit in the queue is dropped.
    const int capacity = static_cast<int>(outputQueue.size());
    const int accepted = std::clamp(capacity - queued, 0, std::max(produced, 0));
    std::copy_n(resampled.data(), accepted, outputQueue.data() + queued);
    queued += accepted;

    const int take = std::min(queued, std::max(numSamples, 0));
    std::copy_n(outputQueue.data(), take, channel);
    if (take < numSamples)
        std::fill(channel + take, channel + numSamples, 0.0f);
    // The unread rest moves to the front, so the next call appends after it and reads from index
    // 0.
    std::memmove(outputQueue.data(),
                 outputQueue.data() + take,
                 static_cast<std::size_t>(queued - take) * sizeof(float));
    queued -= take;
}
} // namespace zorvek
