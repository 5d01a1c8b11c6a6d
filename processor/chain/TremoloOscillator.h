#pragma once

namespace zorvek
{
/** The tremolo's low-frequency oscillator: a waveform that morphs from sine (wave 0) through
    triangle (0.5) to square (1), turned into a gain between 1 - depth and 1 and smoothed by two
    one-pole stages of 1 ms each. Allocates nothing. */
class TremoloOscillator
{
public:
    /** Sets the smoothing for a sample rate and restarts the phase. [message thread] */
    void prepare(double sampleRate) noexcept;

    /** Phase back to 0; the next sample loads the smoother with its raw gain. [audio thread] */
    void reset() noexcept;

    /** Knob values for the following samples. [audio thread] */
    void setBlockValues(float rateHz, float wave, float depth) noexcept;

    /** Advances one sample and returns the smoothed gain to apply to it. [audio thread] */
    float nextGain() noexcept;

    /** The unsmoothed gain at a phase in [0, 1). [any thread] */
    static float rawGain(float phase, float wave, float depth) noexcept;

    /** The rate of the last prepare in Hz; 44100 before. [any thread] */
    double getSampleRate() const noexcept { return preparedSampleRate; }
    float getPhase() const noexcept { return lfoPhase; }
    float getSmoothingCoefficient() const noexcept { return gainSmoothingCoefficient; }

private:
    double preparedSampleRate = 44100.0;
    float lfoPhase = 0.0f;
    float blockRate = 0.0f;
    /** The phase step per sample for blockRate, worked out once per block. */
    float phaseIncrement = 0.0f;
    float blockWave = 0.0f;
    float blockDepth = 0.0f;
    float gainSmoothingCoefficient = 0.0f;
    float gainStage1 = 1.0f;
    float gainStage2 = 1.0f;
    bool restartGainSmoother = true;
};
} // namespace zorvek
