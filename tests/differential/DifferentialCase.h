#pragma once

#include "tests/differential/RandomDocuments.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

namespace differential
{
/** How much one case runs: Resets with a run of input after each, frames per run. */
struct CaseSize
{
    int runs = 4;
    int min_frames = 200;
    int max_frames = 3000;
};

/** What one case found. */
struct CaseResult
{
    bool passed = true;
    /** On failure: the seed, the runs, the first samples off and the document. */
    std::string report;
    /** Largest error seen, as a fraction of the tolerance (calibration aid). */
    double worst_fraction = 0.0;
    /** Runs compared, and runs left without a verdict because the model's values grew beyond
        what single precision can follow. */
    int runs = 0;
    int runs_out_of_range = 0;
};

/** One case, all of it chosen by seed: a random document of the architecture, built by the
    library's factory and by the reference, then runs of every input kind (the non-finite ones
    last, where the model's formulas define their result), each after a Reset at a random rate
    and block size, in random block splits, with random width changes for slimmable models. The
    library's output must match the double-precision reference within the tolerance.
    replacement, when given, stands in for the generated document (the runs stay those of the
    seed), for narrowing a failure down by hand. */
CaseResult run_case(Architecture architecture,
                    std::uint64_t seed,
                    const CaseSize& size,
                    const nlohmann::json* replacement = nullptr);
} // namespace differential
