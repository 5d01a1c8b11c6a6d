/*
 * Checks the tremolo oscillator sample by sample against a double-precision model: the wave value
 * morphs sine into triangle into square, the shape becomes a gain of 1 − depth·(0.5 − 0.5·shape),
 * and two cascaded one-pole stages with a 1 ms time constant smooth it. The parameterised test
 * runs 0.6 s at several rates and knob settings; the others pin the raw gain's extremes and what
 * reset restores.
 */
#include "processor/chain/TremoloOscillator.h"
#include "tests/support/RowName.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zorvek
{
namespace
{
// Independent reference in double precision.
double referenceShape(double p, double wave)
{
    const double pi = 3.14159265358979323846;
    const double sine = std::sin(2.0 * pi * p);
    // Rises from 0 to +1 at p = 0.25, falls to −1 at 0.75 and returns to 0 at 1.
    const double triangle = p < 0.25 ? 4.0 * p : (p < 0.75 ? 2.0 - 4.0 * p : 4.0 * p - 4.0);
    const double square = p < 0.5 ? 1.0 : -1.0;
    // Wave 0 is pure sine, 0.5 pure triangle and 1 pure square; in between, neighbours mix
    // linearly, e.g. 0.25 is half sine, half triangle.
    if (wave <= 0.5)
        return (1.0 - 2.0 * wave) * sine + 2.0 * wave * triangle;
    return (2.0 - 2.0 * wave) * triangle + (2.0 * wave - 1.0) * square;
}

struct KnobRow
{
    const char* name;
    float rateHz, wave, depth;
    double sampleRate;
};

void PrintTo(const KnobRow& row, std::ostream* os)
{
    *os << row.name;
}

class TremoloOscillatorTest : public ::testing::TestWithParam<KnobRow>
{};

TEST_P(TremoloOscillatorTest, GainFollowsTheMorphedWaveThroughTwoOnePoleStages)
{
    const auto row = GetParam();
    TremoloOscillator oscillator;
    oscillator.prepare(row.sampleRate);
    oscillator.setBlockValues(row.rateHz, row.wave, row.depth);

    // Pole of a one-pole stage with a 1 ms time constant; at 48 kHz k = exp(−1/48) ≈ 0.979.
    const double k = std::exp(-1.0 / (row.sampleRate * 0.001));
    // The phase accumulates in single precision, as the oscillator's does.
    float phase = 0.0f;
    double stage1 = 0.0, stage2 = 0.0;
    const int numSamples = (int)(row.sampleRate * 0.6);
    for (int i = 0; i < numSamples; ++i)
    {
        // The gain stays within 1 − depth and 1, e.g. depth 0.5 gives 0.5 at shape −1 and 1 at
        // shape +1.
        const double gain = 1.0 - row.depth * (0.5 - 0.5 * referenceShape(phase, row.wave));
        // Both stages start at the first raw gain, so the output does not rise from 0.
        if (i == 0)
            stage1 = stage2 = gain;
        stage1 = gain + k * (stage1 - gain);
        stage2 = stage1 + k * (stage2 - stage1);
        phase += (float)(row.rateHz / row.sampleRate);
        if (phase >= 1.0f)
            phase -= 1.0f;

        ASSERT_NEAR(oscillator.nextGain(), stage2, 1e-5) << "sample " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(KnobSettings,
                         TremoloOscillatorTest,
                         ::testing::Values(KnobRow{"DefaultSine", 2.875f, 0.5f, 0.5f, 48000.0},
                                           KnobRow{"PureSine", 4.0f, 0.0f, 1.0f, 44100.0},
                                           KnobRow{"SineToTriangle", 7.5f, 0.25f, 0.8f, 48000.0},
                                           KnobRow{"FullSquare", 10.0f, 1.0f, 1.0f, 96000.0},
                                           KnobRow{
                                               "SlowTriangleToSquare", 0.5f, 0.8f, 0.3f, 48000.0}),
                         test::rowName);

TEST(TremoloShapeTest, ExtremesAtQuarterPhasesAndNoModulationAtZeroDepth)
{
    // At phase 0.25 every shape is +1 and at 0.75 −1, so the gain reaches 1 and 1 − 0.7 = 0.3;
    // depth 0 yields exactly 1 at any phase.
    for (const float wave : {0.0f, 0.5f, 1.0f})
    {
        EXPECT_NEAR(TremoloOscillator::rawGain(0.25f, wave, 0.7f), 1.0f, 1e-6f) << wave;
        EXPECT_NEAR(TremoloOscillator::rawGain(0.75f, wave, 0.7f), 0.3f, 1e-6f) << wave;
        EXPECT_EQ(TremoloOscillator::rawGain(0.6f, wave, 0.0f), 1.0f) << wave;
    }
    // Square swings the full range.
    EXPECT_EQ(TremoloOscillator::rawGain(0.1f, 1.0f, 1.0f), 1.0f);
    // At full depth the square swings between 1 and 0.
    EXPECT_EQ(TremoloOscillator::rawGain(0.6f, 1.0f, 1.0f), 0.0f);
}

TEST(TremoloOscillatorTest, ResetRestartsPhaseAndLoadsTheSmootherWithTheRawGain)
{
    TremoloOscillator oscillator;
    oscillator.prepare(48000.0);
    oscillator.setBlockValues(10.0f, 1.0f, 1.0f);
    // 3600 samples at 10 Hz and 48 kHz make 0.75 of a cycle, leaving the phase near 0.75.
    for (int i = 0; i < 3600; ++i)
        oscillator.nextGain();
    EXPECT_GT(oscillator.getPhase(), 0.5f);

    oscillator.reset();
    EXPECT_EQ(oscillator.getPhase(), 0.0f);
    // Phase 0 with the square gives raw gain 1, and reset loads the smoother with it, so the first
    // gain is exactly 1 rather than a blend with the old state.
    EXPECT_EQ(oscillator.nextGain(), 1.0f);
}
} // namespace
} // namespace zorvek
