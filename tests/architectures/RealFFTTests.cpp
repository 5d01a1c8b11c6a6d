#include "model_architectures/linear/RealFFT.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace
{
class RealFFTLength : public testing::TestWithParam<int>
{};

// Lengths below, at and above one and two registers of either instruction set, where the passes
// change from the element-wise form to the interleaving and the wide ones.
INSTANTIATE_TEST_SUITE_P(Lengths,
                         RealFFTLength,
                         testing::Values(2, 4, 8, 16, 32, 64, 128, 512, 4096),
                         testing::PrintToStringParamName());

TEST_P(RealFFTLength, MatchesTheDefinitionAndInvertsToLengthTimesTheInput)
{
    const int length = GetParam();
    const int bins = length / 2 + 1;
    std::mt19937 generator(static_cast<unsigned>(length));
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> x(static_cast<std::size_t>(length));
    for (auto& value : x)
        value = uniform(generator);

    neural::linear::RealFFT fft(length);
    ASSERT_EQ(fft.Bins(), bins);
    std::vector<float> re(static_cast<std::size_t>(bins), 7.0f);
    std::vector<float> im(static_cast<std::size_t>(bins), 7.0f);
    fft.Forward(x.data(), re.data(), im.data());

    // Single-precision rounding grows with the number of passes, log2 of the length.
    const double tolerance = 2e-7 * std::sqrt(length) * std::log2(2.0 * length);
    for (int k = 0; k < bins; ++k)
    {
        std::complex<double> exact;
        for (int n = 0; n < length; ++n)
            exact += static_cast<double>(x[static_cast<std::size_t>(n)])
                     * std::polar(1.0, -2.0 * M_PI * k * n / length);
        EXPECT_NEAR(re[static_cast<std::size_t>(k)], exact.real(), tolerance) << "bin " << k;
        EXPECT_NEAR(im[static_cast<std::size_t>(k)], exact.imag(), tolerance) << "bin " << k;
    }

    std::vector<float> back(static_cast<std::size_t>(length));
    fft.Inverse(re.data(), im.data(), back.data());
    for (int n = 0; n < length; ++n)
        EXPECT_NEAR(
            back[static_cast<std::size_t>(n)] / length, x[static_cast<std::size_t>(n)], 1e-6)
            << "sample " << n;
}
} // namespace
