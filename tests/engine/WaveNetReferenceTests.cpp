// The WaveNet against forward passes computed by PyTorch from the same documents
// (tools/wavenet_reference/wavenet_reference.py writes the fixtures).

#include "tests/engine/WaveNetTestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>

namespace
{
using namespace wavenet_test;

// blocks is only the label used in the test name; block_sizes is the cycle of block lengths.
struct ReferenceCase
{
    const char* fixture;
    const char* blocks;
    std::vector<int> block_sizes;
};

// GoogleTest uses this to print the parameter in failure messages.
void PrintTo(const ReferenceCase& row, std::ostream* os)
{
    *os << row.fixture << " in " << row.blocks << " blocks";
}

// For example "plain" with "ragged" gives the test name suffix plain_ragged.
std::string case_name(const testing::TestParamInfo<ReferenceCase>& info)
{
    return std::string(info.param.fixture) + "_" + info.param.blocks;
}

class WaveNetReference : public testing::TestWithParam<ReferenceCase>
{};

// The tolerance grows with the channel's peak: a peak of 0.5 keeps 1e-5, and a peak of 4 allows
// 4e-5. actual must have at least as many frames as the reference.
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
    // With prewarm off, the model starts from its freshly reset state and is not first fed
    // silence; the comparison then runs from frame 0.
    model->SetPrewarmOnReset(false);
    // 64 is the largest block in both whole and ragged.
    model->Reset(48000.0, 64);
    const auto output = run_blocks(*model, Signal(fixture.at("input")), GetParam().block_sizes);
    expect_matches(output, fixture.at("output"));
}

// The cases whose model has as many outputs as inputs, handed the same buffers to read and write.
class WaveNetReferenceInPlace : public WaveNetReference
{};

TEST_P(WaveNetReferenceInPlace, MatchesPyTorchInPlace)
{
    const auto fixture = load_fixture(GetParam().fixture);
    auto model = build_wavenet(fixture.at("document"));
    model->SetPrewarmOnReset(false);
    model->Reset(48000.0, 64);
    ASSERT_EQ(model->out_channels, model->in_channels)
        << "in place needs as many outputs as inputs";
    // Output overwrites input in the same buffer, so the model must read each block before it
    // writes it.
    Signal buffer(fixture.at("input"));
    const auto& block_sizes = GetParam().block_sizes;
    int start = 0;
    for (std::size_t i = 0; start < buffer.frames(); ++i)
    {
        const int n = std::min(block_sizes[i % block_sizes.size()], buffer.frames() - start);
        auto io = buffer.at(start);
        model->Process(io.data(), io.data(), n);
        start += n;
    }
    expect_matches(buffer, fixture.at("output"));
}

const std::vector<int> whole{64};
// Covers single-frame blocks, full 64-frame blocks and odd sizes in between, 124 frames per cycle.
const std::vector<int> ragged{1, 7, 64, 3, 30, 17, 2};

const std::vector<ReferenceCase> reference_cases{
    {"plain", "whole", whole},
    {"plain", "ragged", ragged},
    {"gated", "whole", whole},
    {"gated", "ragged", ragged},
    {"gated_wide", "whole", whole},
    {"gated_wide", "ragged", ragged},
    {"blended", "ragged", ragged},
    {"grouped", "ragged", ragged},
    {"depthwise", "ragged", ragged},
    {"film", "whole", whole},
    {"film", "ragged", ragged},
    {"condition_dsp", "whole", whole},
    {"condition_dsp", "ragged", ragged},
    {"post_stack_head", "whole", whole},
    {"post_stack_head", "ragged", ragged},
};

/** All cases but the fixtures that change the channel count: the depthwise one (one input, two
    outputs) and the FiLM one (two inputs, one output). */
std::vector<ReferenceCase> in_place_cases()
{
    std::vector<ReferenceCase> cases;
    for (const auto& row : reference_cases)
        if (std::string(row.fixture) != "depthwise" && std::string(row.fixture) != "film")
            cases.push_back(row);
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, WaveNetReference, testing::ValuesIn(reference_cases), case_name);
// Both suites share the prefix "Fixtures"; their names differ by the test class.
INSTANTIATE_TEST_SUITE_P(Fixtures,
                         WaveNetReferenceInPlace,
                         testing::ValuesIn(in_place_cases()),
                         case_name);
} // namespace
