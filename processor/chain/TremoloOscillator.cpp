/*
 * Produces a per-sample tremolo gain. A phase accumulator in [0, 1) drives a shape morphed between
 * sine, triangle and square, which is mapped to a gain and passed through two cascaded one-pole
 * smoothers. prepare fixes the sample rate and smoothing and restarts the phase. setBlockValues
 * stores rate, shape and depth, which nextGain reads on every sample until they are set again.
 */
#include "processor/chain/TremoloOscillator.h"

#include <cmath>

namespace zorvek
{
void TremoloOscillator::prepare(double sampleRate) noexcept
{
    preparedSampleRate = sampleRate;
    // This is a one-pole coefficient with a 1 ms time constant, exp(−1 / (0.001 · rate)); it is
    // about 0.979 at 48000 Hz.
    gainSmoothingCoefficient = (float)std::exp(-1.0 / (sampleRate * 0.001));
    // The step depends on the sample rate, so it is recomputed for the stored rate whenever the
    // rate changes.
    phaseIncrement = (float)((double)blockRate / preparedSampleRate);
    reset();
}

void TremoloOscillator::reset() noexcept
{
    lfoPhase = 0.0f;
    restartGainSmoother = true;
}

void TremoloOscillator::setBlockValues(float rateHz, float wave, float depth) noexcept
{
    blockRate = rateHz;
    phaseIncrement = (float)((double)rateHz / preparedSampleRate);
    blockWave = wave;
    blockDepth = depth;
}

float TremoloOscillator::rawGain(float p, float wave, float depth) noexcept
{
    // All three shapes start at phase 0 rising: 0 there, +1 at 0.25, -1 at 0.75.
    // Each half of the morph blends two shapes; only those two are worked out.
    const float triangle = 4.0f * std::abs(p - std::floor(p + 0.75f) + 0.25f) - 1.0f;
    float shape;
    if (wave <= 0.5f)
    {
        // The lower half blends sine toward triangle with weight 2·wave, so wave 0.25 gives half
        // of each.
        const float sine = std::sin(6.2831855f * p);
        shape = sine + 2.0f * wave * (triangle - sine);
    }
    else
    {
        // The upper half blends triangle toward square with weight 2·wave − 1, so wave 1 gives
        // pure square.
        const float square = p < 0.5f ? 1.0f : -1.0f;
        shape = triangle + (2.0f * wave - 1.0f) * (square - triangle);
    }
    // Shape −1 maps to 1 − depth and +1 maps to 1. At depth 0.5 and shape 0 the gain is 0.75.
    return 1.0f - depth * (0.5f - 0.5f * shape);
}

float TremoloOscillator::nextGain() noexcept
{
    const float p = lfoPhase;
    const float q = p + phaseIncrement;
    // A single subtraction keeps the phase in [0, 1) only while the increment stays below 1.
    lfoPhase = q >= 1.0f ? q - 1.0f : q;

    const float gain = rawGain(p, blockWave, blockDepth);
    // After reset both stages start at the raw gain, so the first sample carries no glide from an
    // old value.
    if (restartGainSmoother)
    {
        restartGainSmoother = false;
        gainStage1 = gain;
        gainStage2 = gain;
    }

    const float k = gainSmoothingCoefficient;
    gainStage1 = gain + k * (gainStage1 - gain);
    gainStage2 = gainStage1 + k * (gainStage2 - gainStage1);
    return gainStage2;
}
} // namespace zorvek
