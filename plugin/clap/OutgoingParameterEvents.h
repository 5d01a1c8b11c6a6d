#pragma once

#include "plugin/clap/ParameterTable.h"
#include "plugin/clap/abi/ClapEvents.h"

#include <atomic>
#include <memory>

namespace zorvek::clap
{
/** Parameter changes that the processor makes itself, waiting to reach the host as events.

    Producers (any thread) set per-parameter flags; the consumer (process or flush, which the host
    never runs at the same time) turns them into gesture and value events carrying the parameter's
    current value. Lock-free; sized once by resize. */
class OutgoingParameterEvents
{
public:
    /** One slot per parameter. Allocates. [main thread, before any change is noted] */
    void resize(std::uint32_t numParameters);

    /** Notes a new value of the parameter at index. [any thread] */
    void noteValue(std::uint32_t index) noexcept { mark(index, valueBit); }
    /** Notes the start of a gesture. [any thread] */
    void noteGestureBegin(std::uint32_t index) noexcept { mark(index, beginBit); }
    /** Notes the end of a gesture. [any thread] */
    void noteGestureEnd(std::uint32_t index) noexcept { mark(index, endBit); }

    /** True when something waits to be sent. [any thread] */
    bool hasPending() const noexcept { return pending.load(std::memory_order_acquire); }

    /** Pushes the waiting events at sample offset time; what the host refuses stays waiting.
        Allocates nothing. [audio thread or main thread, never both at once] */
    void
    emit(const ParameterTable& table, const clap_output_events_t& out, std::uint32_t time) noexcept;

private:
    static constexpr std::uint32_t valueBit = 1;
    static constexpr std::uint32_t beginBit = 2;
    static constexpr std::uint32_t endBit = 4;

    void mark(std::uint32_t index, std::uint32_t bit) noexcept;

    std::unique_ptr<std::atomic<std::uint32_t>[]> flags;
    // Whether the host saw a begin without its end yet; consumer side only.
    std::unique_ptr<bool[]> gestureOpen;
    std::uint32_t size = 0;
    std::atomic<bool> pending{false};
};
} // namespace zorvek::clap
