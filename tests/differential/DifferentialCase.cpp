#include "tests/differential/DifferentialCase.h"

#include "model_engine/dsp/DSP.h"
#include "model_engine/dsp/SlimmableModel.h"
#include "model_engine/factory/ModelFactory.h"
#include "tests/differential/ReferenceModel.h"
#include "tests/differential/TestSignals.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <typeinfo>

namespace differential
{
namespace
{
using nlohmann::json;
using Channels = std::vector<std::vector<double>>;

// Tolerance. The library computes in single precision, so it cannot come closer to the
// double-precision reference than an honest single-precision evaluation of the same formulas
// does, and how close that is depends on the model and the input: the gain from each weight to
// the output, cancellation in long sums, recursion that carries an error along. The reference is
// therefore also run in float, and its largest deviation from double over the run, D (per output
// channel), is the measure of what single precision allows here. The library must stay within
// tolerance_factor x D, or tolerance_factor ulps of the channel's peak where the float run
// happens to be almost exact, plus a floor far below any audible level (results in the range of
// single-precision denormals carry no relative precision). tolerance_factor covers what the fast
// paths legitimately do differently: other orders of summation, fused multiply-adds, blocks
// transformed by FFT, and tanh and sigmoid approximations accurate to a few ulps where the C
// library is accurate to one. A wrong fast path (a coefficient, a missed tap, a stale block, a
// mishandled edge) is off by orders of magnitude more.
constexpr double tolerance_factor = 64.0;
constexpr double single_epsilon = 0x1.0p-24;
constexpr double absolute_floor = 1e-30;
// Range. The formulas have a single-precision result only while their values stay well inside
// the float range: near it, one valid order of operations overflows where another does not, and
// a product of two such values overflows in any order. Models whose values pass range_limit (the
// reference tracks every intermediate value) get no verdict for that run; with weights of a few
// units at most, a product of two values under the limit stays far below the float maximum.
// Only models that multiply signals by signals (FiLM stages fed with +-1e3 inputs) get there.
constexpr double range_limit = 1e18;
// Written into every output sample before Process: a sample left unwritten shows.
constexpr double unwritten = 1.2345e300;

/** Everything one run does, decided before any model runs it. */
struct RunPlan
{
    InputKind kind = InputKind::audio;
    bool non_finite_undefined = false;
    double rate = 48000.0;
    int max_block = 64;
    bool prewarm = true;
    std::optional<double> width_before_reset;
    Channels input;
    std::vector<int> blocks;
    /** A width chosen before block i, when set. */
    std::vector<std::optional<double>> widths;
};

std::string describe(const RunPlan& plan, std::size_t index, std::size_t count)
{
    std::ostringstream text;
    text << "run " << index + 1 << " of " << count << ": input " << name(plan.kind)
         << (plan.non_finite_undefined ? " (the planned non-finite input has no defined result "
                                         "for this model)"
                                       : "")
         << ", Reset(" << plan.rate << " Hz, blocks up to " << plan.max_block << ") with prewarm "
         << (plan.prewarm ? "on" : "off");
    if (!plan.input.empty())
        text << ", " << plan.input.front().size() << " frames in " << plan.blocks.size()
             << " blocks";
    if (plan.width_before_reset)
        text << ", width " << *plan.width_before_reset << " chosen before the Reset";
    for (std::size_t i = 0; i < plan.widths.size(); ++i)
        if (plan.widths[i])
            text << ", width " << *plan.widths[i] << " before block " << i;
    return text.str();
}

void reset_library(neural::DSP& model, const RunPlan& plan)
{
    auto* slimmable = dynamic_cast<neural::SlimmableModel*>(&model);
    if (slimmable && plan.width_before_reset)
        slimmable->SelectWidth(*plan.width_before_reset);
    model.SetPrewarmOnReset(plan.prewarm);
    model.Reset(plan.rate, plan.max_block);
}

template <typename T>
void reset_reference(reference::Model<T>& model, const RunPlan& plan)
{
    auto* slimmable = dynamic_cast<reference::Slimmable<T>*>(&model);
    if (slimmable && plan.width_before_reset)
        slimmable->SelectWidth(*plan.width_before_reset);
    model.SetPrewarmOnReset(plan.prewarm);
    model.Reset(plan.rate, plan.max_block);
}

/** The library's output for the run, block by block; notes an input it changed. */
Channels run_library(neural::DSP& model, const RunPlan& plan, std::ostringstream& problems)
{
    auto* slimmable = dynamic_cast<neural::SlimmableModel*>(&model);
    const std::size_t frames = plan.input.front().size();
    Channels input = plan.input;
    Channels output(static_cast<std::size_t>(model.out_channels),
                    std::vector<double>(frames, unwritten));
    std::vector<double*> in(input.size());
    std::vector<double*> out(output.size());
    std::size_t start = 0;
    for (std::size_t b = 0; b < plan.blocks.size(); ++b)
    {
        if (slimmable && plan.widths[b])
            slimmable->SelectWidth(*plan.widths[b]);
        for (std::size_t c = 0; c < in.size(); ++c)
            in[c] = input[c].data() + start;
        for (std::size_t c = 0; c < out.size(); ++c)
            out[c] = output[c].data() + start;
        model.Process(in.data(), out.data(), plan.blocks[b]);
        start += static_cast<std::size_t>(plan.blocks[b]);
    }
    for (std::size_t c = 0; c < input.size(); ++c)
        for (std::size_t i = 0; i < frames; ++i)
            if (std::memcmp(&input[c][i], &plan.input[c][i], sizeof(double)) != 0)
            {
                problems << "  Process changed its input (channel " << c << ", frame " << i
                         << ")\n";
                return output;
            }
    return output;
}

/** The reference's output for the run; the input reaches it as the floats the library makes of
    it. */
template <typename T>
Channels run_reference(reference::Model<T>& model, const RunPlan& plan)
{
    auto* slimmable = dynamic_cast<reference::Slimmable<T>*>(&model);
    const std::size_t frames = plan.input.front().size();
    Channels output(static_cast<std::size_t>(model.out_channels), std::vector<double>(frames));
    std::vector<T> x(plan.input.size());
    std::vector<T> y(output.size());
    std::size_t frame = 0;
    for (std::size_t b = 0; b < plan.blocks.size(); ++b)
    {
        if (slimmable && plan.widths[b])
            slimmable->SelectWidth(*plan.widths[b]);
        model.BeginBlock();
        for (int i = 0; i < plan.blocks[b]; ++i, ++frame)
        {
            for (std::size_t c = 0; c < x.size(); ++c)
                x[c] = T(static_cast<float>(plan.input[c][frame]));
            model.Step(x.data(), y.data());
            for (std::size_t c = 0; c < y.size(); ++c)
                output[c][frame] = static_cast<double>(y[c]);
        }
    }
    return output;
}

int classify(double value)
{
    if (std::isnan(value))
        return 0;
    if (std::isinf(value))
        return value > 0 ? 1 : -1;
    return 2;
}

/** Compares one run's outputs; writes the first samples off per channel into problems. */
void compare(const RunPlan& plan,
             const Channels& library,
             const Channels& exact,
             const Channels& single,
             std::ostringstream& problems,
             double& worst_fraction)
{
    for (std::size_t c = 0; c < exact.size(); ++c)
    {
        double peak = 0.0;
        double single_deviation = 0.0;
        for (std::size_t i = 0; i < exact[c].size(); ++i)
            if (std::isfinite(exact[c][i]) && std::isfinite(single[c][i]))
            {
                peak = std::max(peak, std::fabs(exact[c][i]));
                single_deviation =
                    std::max(single_deviation, std::fabs(single[c][i] - exact[c][i]));
            }
        const double tolerance =
            tolerance_factor * std::max(single_deviation, single_epsilon * peak) + absolute_floor;

        int reported = 0;
        long off = 0;
        for (std::size_t i = 0; i < exact[c].size(); ++i)
        {
            const double expected = exact[c][i];
            const double got = library[c][i];
            // Where single precision itself lands in another class (an overflow, say), the
            // formulas' result hinges on the range of the arithmetic: no verdict.
            if (classify(expected) != classify(single[c][i]))
                continue;
            bool ok = classify(got) == classify(expected);
            if (ok && std::isfinite(expected))
            {
                const double error = std::fabs(got - expected);
                worst_fraction = std::max(worst_fraction, error / tolerance);
                ok = error <= tolerance;
            }
            if (ok)
                continue;
            ++off;
            if (reported++ >= 4)
                continue;
            std::size_t block = 0;
            std::size_t block_start = 0;
            while (block_start + static_cast<std::size_t>(plan.blocks[block]) <= i)
                block_start += static_cast<std::size_t>(plan.blocks[block++]);
            problems << "  output " << c << ", frame " << i << " (block " << block << " of "
                     << plan.blocks[block] << " frames from frame " << block_start << "): input "
                     << plan.input[std::min(c, plan.input.size() - 1)][i] << ", expected "
                     << expected << " (float reference " << single[c][i] << "), library " << got
                     << ", tolerance " << tolerance << "\n";
        }
        if (off > 0)
            problems << "  output " << c << ": " << off << " of " << exact[c].size()
                     << " samples off (peak " << peak << ", float reference within "
                     << single_deviation << ")\n";
    }
}

/** The document with long weight lists shortened to their length, for printing. */
json abbreviated(const json& value)
{
    if (value.is_array() && value.size() > 12 && value.front().is_number())
    {
        std::ostringstream text;
        text << "<" << value.size() << " numbers>";
        return text.str();
    }
    if (!value.is_structured())
        return value;
    json copy = value;
    for (auto& item : copy.items())
        item.value() = abbreviated(item.value());
    return copy;
}

std::string document_text(const json& document, std::uint64_t seed)
{
    const std::string full = document.dump();
    if (full.size() <= 4000)
        return full;
    char file_name[64];
    std::snprintf(file_name, sizeof file_name, "zorvek-differential-%016" PRIx64 ".json", seed);
    const auto path = std::filesystem::temp_directory_path() / file_name;
    std::ofstream(path) << full;
    return abbreviated(document).dump() + "\n(the whole document: " + path.string() + ")";
}

std::vector<RunPlan> plan_runs(Random& random, const CaseSize& size, bool slimmable, double rate)
{
    std::vector<InputKind> finite = {InputKind::silence,
                                     InputKind::audio,
                                     InputKind::loud,
                                     InputKind::wide,
                                     InputKind::denormal,
                                     InputKind::bursts};
    for (std::size_t i = finite.size() - 1; i > 0; --i)
        std::swap(finite[i], finite[static_cast<std::size_t>(random.Int(0, static_cast<int>(i)))]);
    std::vector<InputKind> kinds;
    for (int r = 0; r < size.runs; ++r)
        kinds.push_back(finite[static_cast<std::size_t>(r) % finite.size()]);
    // Infinities and NaN last: a NaN may stay in a recurrent state for good.
    kinds.push_back(InputKind::infinite);
    kinds.push_back(InputKind::not_a_number);

    std::vector<RunPlan> plans;
    for (InputKind kind : kinds)
    {
        RunPlan plan;
        plan.kind = kind;
        std::vector<double> rates = {48000.0, 44100.0, 96000.0, 32000.0};
        if (rate > 0.0)
            rates.push_back(rate);
        plan.rate = random.Pick(rates);
        plan.max_block = random.Pick({1, 2, 3, 7, 16, 64, 64, 128, 256, 256, 512, 1024, 2048});
        plan.prewarm = !random.Chance(0.25);
        if (slimmable && random.Chance(0.5))
            plan.width_before_reset = random.Chance(0.1) ? 1.0 : random.Unit();
        plans.push_back(std::move(plan));
    }
    return plans;
}
} // namespace

CaseResult run_case(Architecture architecture,
                    std::uint64_t seed,
                    const CaseSize& size,
                    const json* replacement)
{
    CaseResult result;
    Random random(seed);
    json document = random_document(architecture, random);
    if (replacement != nullptr)
        document = *replacement;
    std::ostringstream problems;
    const auto fail = [&](const std::string& what) {
        result.passed = false;
        result.report = what + "\ndocument: " + document_text(document, seed);
        return result;
    };

    std::unique_ptr<neural::DSP> library;
    try
    {
        library = neural::build_model_from_json(document);
    }
    catch (const std::exception& error)
    {
        return fail(std::string("the library refused a valid document: ") + error.what());
    }
    if (architecture == Architecture::a2
        && std::string(typeid(*library).name()).find("A2FastModel") == std::string::npos)
        return fail(std::string("an A2-shaped document built ") + typeid(*library).name()
                    + ", not the A2 fast model");
    std::unique_ptr<reference::Model<double>> exact;
    std::unique_ptr<reference::Model<float>> single;
    try
    {
        exact = reference::build<double>(document);
        single = reference::build<float>(document);
    }
    catch (const std::exception& error)
    {
        return fail(std::string("the reference cannot read the document (a fault of the test): ")
                    + error.what());
    }
    if (library->in_channels != exact->in_channels || library->out_channels != exact->out_channels)
        return fail("channel counts differ: library " + std::to_string(library->in_channels)
                    + " in, " + std::to_string(library->out_channels) + " out; reference "
                    + std::to_string(exact->in_channels) + " in, "
                    + std::to_string(exact->out_channels) + " out");

    const bool slimmable = dynamic_cast<neural::SlimmableModel*>(library.get()) != nullptr;
    auto plans = plan_runs(random, size, slimmable, document.value("sample_rate", -1.0));
    for (std::size_t r = 0; r < plans.size(); ++r)
    {
        RunPlan& plan = plans[r];
        try
        {
            reset_library(*library, plan);
        }
        catch (const std::exception& error)
        {
            return fail(describe(plan, r, plans.size()) + ": the library's Reset threw "
                        + error.what());
        }
        reset_reference(*exact, plan);
        reset_reference(*single, plan);
        if (is_non_finite(plan.kind) && !exact->DefinesNonFiniteInput())
        {
            plan.kind = InputKind::bursts;
            plan.non_finite_undefined = true;
        }
        const int frames = random.Int(size.min_frames, size.max_frames);
        plan.input = make_input(plan.kind, library->in_channels, frames, random);
        plan.blocks = split_into_blocks(frames, plan.max_block, random);
        plan.widths.resize(plan.blocks.size());
        if (slimmable)
            for (auto& width : plan.widths)
                if (random.Chance(0.03))
                    width = random.Chance(0.1) ? 1.0 : random.Unit();

        Channels from_library;
        try
        {
            from_library = run_library(*library, plan, problems);
        }
        catch (const std::exception& error)
        {
            return fail(describe(plan, r, plans.size()) + ": the library threw " + error.what());
        }
        reference::largest_intermediate() = 0.0;
        const Channels from_exact = run_reference(*exact, plan);
        const double largest = reference::largest_intermediate();
        const Channels from_single = run_reference(*single, plan);
        if (!problems.str().empty())
            return fail(describe(plan, r, plans.size()) + ":\n" + problems.str());
        ++result.runs;
        if (largest > range_limit)
        {
            ++result.runs_out_of_range;
            continue;
        }
        compare(plan, from_library, from_exact, from_single, problems, result.worst_fraction);
        if (!problems.str().empty())
            return fail(describe(plan, r, plans.size()) + " differs from the reference:\n"
                        + problems.str());
    }
    return result;
}
} // namespace differential
