#pragma once

#include <cstddef>

namespace zorvek
{
/** A processor that tells whether it took a host state block, for formats that report it (CLAP's
    state.load answers false for a stream the plug-in ignored). */
class StateRestorer
{
public:
    /** Restores a block written by the processor's getStateInformation and returns true; anything
        else changes nothing and returns false. [any thread] */
    virtual bool restoreState(const void* data, std::size_t numBytes) = 0;

protected:
    ~StateRestorer() = default;
};
} // namespace zorvek
