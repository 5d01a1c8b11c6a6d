/*
 * Works out how many host samples each model path delays the audio, reports the larger delay, and
 * gives each path the extra delay that aligns it to that.
 */
#include "processor/chain/ChainLatency.h"

#include "processor/resample/ResamplerPair.h"

#include <juce_core/juce_core.h>

#include <algorithm>

namespace zorvek
{
namespace
{
double pathLatency(double modelLatency48k,
                   const LatencyInputs& inputs,
                   const std::optional<ResamplerHalfLengths>& resamplers) noexcept
{
    if (!inputs.resampling)
        return modelLatency48k;

    // At 96 kHz the ratio is 2: the primary's 16 model samples become 32. The down stage's half
    // length, counted at 48 kHz, is scaled too. The up stage's half length and the queued samples
    // are already in host samples.
    const double ratio = inputs.sampleRate / modelSampleRate;
    double latency = modelLatency48k * ratio;
    if (resamplers.has_value())
        latency += (double)resamplers->down * ratio + (double)resamplers->up
                   + (double)ResamplerPair::leadingQueuedSamples;
    return latency;
}
} // namespace

ChainLatency computeChainLatency(const LatencyInputs& inputs) noexcept
{
    // A path whose slot holds no model adds nothing.
    const double l = inputs.primaryHasModel
                         ? pathLatency(primaryModelLatency, inputs, inputs.primaryResamplers)
                         : 0.0;
    const double m = inputs.bufferedHasModel
                         ? pathLatency(bufferedModelLatency, inputs, inputs.bufferedResamplers)
                         : 0.0;

    ChainLatency result;
    // Without resampling or a buffered model, l = 16 and m = 0: reported 16, buffered extra 16,
    // primary extra 0. With both models, 15.9 rounds to 16, so neither path gets extra delay.
    result.reported = std::max(juce::roundToInt(std::max(l, m)), 0);
    result.bufferedExtraDelay = std::max(result.reported - juce::roundToInt(m), 0);
    result.primaryExtraDelay = std::max(result.reported - juce::roundToInt(l), 0);
    return result;
}
} // namespace zorvek
