// The WaveNet against forward passes computed by PyTorch from the same documents
// (tools/wavenet_reference/wavenet_reference.py writes the fixtures).

#include "tests/engine/WaveNetTestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{
using namespace wavenet_test;

struct ReferenceCase
{
    const char* fixture;
    std::vector<int> block_sizes;
};

std::string case_name(const testing::TestParamInfo<ReferenceCase>& info)
{
    return std::string(info.param.fixture) + "_blocks" + std::to_string(info.index);
}

class WaveNetReference : public testing::TestWithParam<ReferenceCase>
{};

void expect_matches(const Signal& actual, const json& expected)
{
    ASSERT_EQ(actual.data.size(), expected.size());
    for (std::size_t c = 0; c < expected.size(); ++c)
    {
        const auto reference = expected[c].get<std::vector<double>>();
        double peak = 0.0;
        for (const double v : reference)
            peak = std::max(peak, std::abs(v));
        ASSERT_GT(peak, 1e-3) << "a silent reference proves nothing";
        for (std::size_t t = 0; t < reference.size(); ++t)
            ASSERT_NEAR(actual.data[c][t], reference[t], 1e-5 * std::max(1.0, peak))
                << "channel " << c << ", frame " << t;
    }
}

TEST_P(WaveNetReference, MatchesPyTorch)
{
    const auto fixture = load_fixture(GetParam().fixture);
    auto model = build_wavenet(fixture.at("document"));
    model->SetPrewarmOnReset(false);
    model->Reset(48000.0, 64);
    const auto output = run_blocks(*model, Signal(fixture.at("input")), GetParam().block_sizes);
    expect_matches(output, fixture.at("output"));
}

TEST_P(WaveNetReference, MatchesPyTorchInPlace)
{
    const auto fixture = load_fixture(GetParam().fixture);
    auto model = build_wavenet(fixture.at("document"));
    model->SetPrewarmOnReset(false);
    model->Reset(48000.0, 64);
    Signal buffer(fixture.at("input"));
    if (model->out_channels != model->in_channels)
        GTEST_SKIP() << "in place needs as many outputs as inputs";
    for (int start = 0; start < buffer.frames(); start += 64)
    {
        auto io = buffer.at(start);
        model->Process(io.data(), io.data(), std::min(64, buffer.frames() - start));
    }
    expect_matches(buffer, fixture.at("output"));
}

const std::vector<int> whole{64};
const std::vector<int> ragged{1, 7, 64, 3, 30, 17, 2};

INSTANTIATE_TEST_SUITE_P(Fixtures,
                         WaveNetReference,
                         testing::Values(ReferenceCase{"plain", whole},
                                         ReferenceCase{"plain", ragged},
                                         ReferenceCase{"gated", whole},
                                         ReferenceCase{"gated", ragged},
                                         ReferenceCase{"gated_wide", whole},
                                         ReferenceCase{"gated_wide", ragged},
                                         ReferenceCase{"blended", ragged},
                                         ReferenceCase{"grouped", ragged},
                                         ReferenceCase{"depthwise", ragged},
                                         ReferenceCase{"film", whole},
                                         ReferenceCase{"film", ragged},
                                         ReferenceCase{"condition_dsp", whole},
                                         ReferenceCase{"condition_dsp", ragged},
                                         ReferenceCase{"post_stack_head", whole},
                                         ReferenceCase{"post_stack_head", ragged}),
                         case_name);
} // namespace
