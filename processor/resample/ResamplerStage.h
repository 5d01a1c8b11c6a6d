#pragma once

#include <cstdint>
#include <vector>

namespace zorvek
{
/** One windowed-sinc (Kaiser, beta 8.6) sample-rate conversion stage.

    Whole rates whose reduced output factor is at most 1024 use an exact polyphase bank; any other
    pair of rates interpolates linearly in a table of 512 points per input sample. The output is
    delayed by halfLength input samples: the stage reads around a position that starts halfLength
    samples into 2 x halfLength leading zeros. */
class ResamplerStage
{
public:
    /** Designs the filter, sizes the history for inputs of up to maxInput samples and resets.
        cutoffHz is the passband edge. Allocates. [message thread] */
    void prepare(double inRate, double outRate, int halfLength, double cutoffHz, int maxInput);

    /** Clears the history and the read and write positions; keeps the filter. Allocates nothing.
        [any thread] */
    void reset() noexcept;

    /** Consumes all count input samples and writes as many output samples as the buffered input
        allows, at most outputCapacity. Returns the number written. Allocates nothing.
        [audio thread] */
    int process(const float* input, int count, float* output, int outputCapacity) noexcept;

    /** Half the filter length, in input samples: the stage's delay. */
    int getHalfLength() const noexcept { return halfLength; }
    /** Input samples per output sample. */
    double getStep() const noexcept { return step; }
    /** True when the exact polyphase path is in use. */
    bool usesExactPath() const noexcept { return exact; }
    /** Reduced input and output factors L and M of whole rates (1 and 1 before a prepare). */
    int getInFactor() const noexcept { return inFactor; }
    int getOutFactor() const noexcept { return outFactor; }
    /** Coefficients per polyphase row on the exact path. */
    int getTaps() const noexcept { return taps; }
    /** The filter table of the table path: halfLength x 512 + 2 points. */
    const std::vector<float>& getTable() const noexcept { return table; }

    /** Points of the filter table per input sample. */
    static constexpr int tablePointsPerSample = 512;
    /** Largest reduced output factor served by the exact polyphase bank. */
    static constexpr int maxExactOutFactor = 1024;

private:
    int processExact(const float* input, int count, float* output, int outputCapacity) noexcept;
    int processTable(const float* input, int count, float* output, int outputCapacity) noexcept;

    int halfLength = 48;
    int maxInput = 512;
    int historyLength = 2 * 512 + 4 * 48 + 64;
    std::int64_t inputCount = 0;
    double step = 1.0;
    double readTime = 0.0;
    std::vector<float> table;
    std::vector<float> history;
    bool exact = false;
    int inFactor = 1;
    int outFactor = 1;
    int taps = 96;
    int phase = 0;
    int writeIndex = 0;
    std::int64_t readPosition = 0;
    std::vector<float> polyphase;
};
} // namespace zorvek
