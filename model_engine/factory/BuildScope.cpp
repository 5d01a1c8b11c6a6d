#include "model_engine/factory/BuildScope.h"

#include <stdexcept>
#include <string>

namespace neural
{
namespace
{
struct BuildState
{
    int depth = 0;
    std::int64_t claimed_bytes = 0;
};

// Builds nest only through calls on one thread, so per-thread counts need no lock.
thread_local BuildState build_state;
} // namespace

BuildScope::BuildScope()
{
    if (build_state.depth >= budget::max_nesting_depth)
        throw std::runtime_error("Model documents nest deeper than "
                                 + std::to_string(budget::max_nesting_depth) + " levels");
    ++build_state.depth;
}

BuildScope::~BuildScope()
{
    if (--build_state.depth == 0)
        build_state.claimed_bytes = 0;
}

void BuildScope::Claim(const StateFootprint& state, const char* what)
{
    // Only the fixed part exists after a build; block buffers are checked when they are sized.
    const StateFootprint total{size_sum(build_state.claimed_bytes, state.fixed_bytes), 0};
    require_state_within_budget(total, 0, what);
    if (build_state.depth > 0)
        build_state.claimed_bytes = total.fixed_bytes;
}
} // namespace neural
