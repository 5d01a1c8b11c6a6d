// Every architecture's fast paths against a plain double-precision reference, over random
// documents, the whole input range and random block splits; and the same for the documents kept
// in tests/data/differential, each with the seed of its runs (faults found, boiled down to a
// small model). A failure prints its case seed:
//     ZORVEK_DIFFERENTIAL_SEED=<seed> differential_tests_<variant> --gtest_filter='*<Architecture>'
// replays that one case. ZORVEK_DIFFERENTIAL_CASES=<n> runs n cases per architecture instead of
// the usual number (a soak, which reports every failing case), ZORVEK_DIFFERENTIAL_VERBOSE=1 prints
// every case's largest error as a fraction of its tolerance, and
// ZORVEK_DIFFERENTIAL_DOCUMENT=<file> runs a (hand-edited) document in place of the generated one.

#include "tests/differential/DifferentialCase.h"
#include "tests/support/RowName.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#    define ZORVEK_DIFFERENTIAL_SANITIZED 1
#elif defined(__has_feature)
#    if __has_feature(address_sanitizer)
#        define ZORVEK_DIFFERENTIAL_SANITIZED 1
#    endif
#endif

namespace
{
using differential::Architecture;
using differential::CaseSize;

struct Family
{
    Architecture architecture;
    /** Cases per run of the test, sized for a few seconds each in the release build. */
    int cases;
    CaseSize size;
};

constexpr std::uint64_t base_seed = 0x5eed2f00d1ffe7e5ULL;
#ifdef ZORVEK_DIFFERENTIAL_SANITIZED
// The sanitizers slow the plain reference loops down about tenfold.
constexpr int case_divisor = 6;
#else
constexpr int case_divisor = 1;
#endif

std::string hex(std::uint64_t value)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%016" PRIx64, value);
    return text;
}

std::optional<std::uint64_t> environment_number(const char* variable)
{
    const char* text = std::getenv(variable);
    if (text == nullptr || *text == '\0')
        return std::nullopt;
    return std::strtoull(text, nullptr, 0);
}

std::string this_binary()
{
    std::error_code error;
    const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? "differential_tests" : path.string();
}

void PrintTo(const Family& family, std::ostream* out)
{
    *out << differential::name(family.architecture);
}

class Differential : public ::testing::TestWithParam<Family>
{};

TEST_P(Differential, MatchesTheDoublePrecisionReference)
{
    const Family& family = GetParam();
    const char* architecture = differential::name(family.architecture);
    std::vector<std::uint64_t> seeds;
    const auto soak_cases = environment_number("ZORVEK_DIFFERENTIAL_CASES");
    if (const auto replay = environment_number("ZORVEK_DIFFERENTIAL_SEED"))
        seeds.push_back(*replay);
    else
    {
        const auto cases = soak_cases.value_or(std::max(1, family.cases / case_divisor));
        const std::uint64_t family_seed =
            differential::mix_seed(base_seed, static_cast<std::uint64_t>(family.architecture));
        for (std::uint64_t i = 0; i < cases; ++i)
            seeds.push_back(differential::mix_seed(family_seed, i));
        std::printf("[ differential ] %s: %zu cases, seeds mixed from %s\n",
                    architecture,
                    seeds.size(),
                    hex(family_seed).c_str());
    }
    const bool verbose = environment_number("ZORVEK_DIFFERENTIAL_VERBOSE").value_or(0) != 0;
    std::optional<nlohmann::json> replacement;
    if (const char* path = std::getenv("ZORVEK_DIFFERENTIAL_DOCUMENT"))
        replacement = nlohmann::json::parse(std::ifstream(path));

    int failures = 0;
    int runs = 0;
    int runs_out_of_range = 0;
    for (const std::uint64_t seed : seeds)
    {
        const auto result = differential::run_case(
            family.architecture, seed, family.size, replacement ? &*replacement : nullptr);
        if (verbose)
            std::printf("[ differential ] %s case %s: worst error %.3g of the tolerance\n",
                        architecture,
                        hex(seed).c_str(),
                        result.worst_fraction);
        runs += result.runs;
        runs_out_of_range += result.runs_out_of_range;
        if (result.passed)
            continue;
        ADD_FAILURE() << architecture << " case " << hex(seed) << " differs; replay it with\n"
                      << "  ZORVEK_DIFFERENTIAL_SEED=" << hex(seed) << " " << this_binary()
                      << " --gtest_filter='*" << architecture << "'\n"
                      << result.report;
        // A few failing cases say enough in the usual run; a soak lists them all.
        if (++failures == 3 && !soak_cases)
            break;
    }
    std::printf("[ differential ] %s: %d runs, %d of them beyond single-precision range\n",
                architecture,
                runs,
                runs_out_of_range);
}

const Family families[] = {
    {Architecture::wavenet, 40, {4, 200, 2500}},
    {Architecture::slimmable_wavenet, 30, {4, 200, 2500}},
    {Architecture::a2, 5, {3, 500, 3000}},
    {Architecture::lstm, 60, {4, 200, 3000}},
    {Architecture::convnet, 80, {4, 200, 3000}},
    {Architecture::linear, 40, {4, 500, 5000}},
    {Architecture::sequential, 20, {4, 200, 2500}},
    {Architecture::container, 30, {4, 200, 2500}},
};

/** A document kept with the seed of its runs ({"family", "seed", "document"}). */
struct KeptDocument
{
    std::string name;
    Architecture family = Architecture::wavenet;
    std::uint64_t seed = 0;
    nlohmann::json document;
};

void PrintTo(const KeptDocument& kept, std::ostream* out)
{
    *out << kept.name;
}

std::vector<KeptDocument> kept_documents()
{
    std::vector<KeptDocument> kept;
    const std::filesystem::path folder = std::string(ZORVEK_TEST_DATA_DIR) + "/differential";
    for (const auto& entry : std::filesystem::directory_iterator(folder))
    {
        if (entry.path().extension() != ".json")
            continue;
        const auto file = nlohmann::json::parse(std::ifstream(entry.path()));
        KeptDocument document;
        document.name = entry.path().stem().string();
        document.family =
            differential::architecture_named(file.at("family").get<std::string>()).value();
        document.seed = std::stoull(file.at("seed").get<std::string>(), nullptr, 0);
        document.document = file.at("document");
        kept.push_back(std::move(document));
    }
    std::sort(
        kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return kept;
}

class KeptDocuments : public ::testing::TestWithParam<KeptDocument>
{};

TEST_P(KeptDocuments, MatchTheDoublePrecisionReference)
{
    const KeptDocument& kept = GetParam();
    const CaseSize size;
    const auto result = differential::run_case(kept.family, kept.seed, size, &kept.document);
    EXPECT_TRUE(result.passed) << kept.name << " differs; replay it with\n  " << this_binary()
                               << " --gtest_filter='*" << kept.name << "'\n"
                               << result.report;
}

INSTANTIATE_TEST_SUITE_P(Data,
                         KeptDocuments,
                         ::testing::ValuesIn(kept_documents()),
                         zorvek::test::rowName);

INSTANTIATE_TEST_SUITE_P(Architectures,
                         Differential,
                         ::testing::ValuesIn(families),
                         [](const ::testing::TestParamInfo<Family>& row) {
                             return std::string(differential::name(row.param.architecture));
                         });
} // namespace
