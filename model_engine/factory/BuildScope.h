#pragma once

#include "model_engine/dsp/ResourceBudget.h"

namespace neural
{
/** One model build on the calling thread. The outermost scope stands for the whole document; every
    model built inside it (chain members, container choices, conditioning models) opens a nested
    scope, so the nesting depth and the state claimed by all of them are counted against the
    budget together. Builds on other threads have scopes of their own. [message thread] */
class BuildScope
{
public:
    /** Throws std::runtime_error "Model documents nest deeper than 16 levels" when opened inside
        as many scopes already; no scope is opened then. */
    BuildScope();
    ~BuildScope();

    BuildScope(const BuildScope&) = delete;
    BuildScope& operator=(const BuildScope&) = delete;

    /** Adds the fixed part of a model's state to what the document has claimed, before the model
        allocates it. Throws std::runtime_error "<what> needs N bytes of state ..." (N the
       document's total so far) past the budget. Outside any scope the footprint is checked on its
       own. */
    static void Claim(const StateFootprint& state, const char* what);
};
} // namespace neural
