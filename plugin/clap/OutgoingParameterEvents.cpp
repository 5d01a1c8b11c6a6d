/*
 * Turns flags noted by producers into CLAP gesture and value events. mark sets a parameter's bits
 * and the shared pending flag. emit clears pending, takes each parameter's bits and pushes begin,
 * value and end in that order, reading the value at emit time, so many notes on one parameter
 * become a single value event. Anything the host refuses is marked again and waits for the next
 * emit.
 */
#include "plugin/clap/OutgoingParameterEvents.h"

namespace zorvek::clap
{
namespace
{
/** The head of a core event of the given size and type at sample offset time. */
clap_event_header_t coreHeader(std::uint32_t size, std::uint16_t type, std::uint32_t time) noexcept
{
    return {size, time, CLAP_CORE_EVENT_SPACE_ID, type, 0};
}

bool pushGesture(const clap_output_events_t& out,
                 clap_id id,
                 std::uint16_t type,
                 std::uint32_t time)
{
    clap_event_param_gesture_t event{};
    event.header = coreHeader(sizeof(event), type, time);
    event.param_id = id;
    return out.try_push(&out, &event.header);
}

bool pushValue(const clap_output_events_t& out,
               const ParameterTable::Entry& entry,
               std::uint32_t time)
{
    clap_event_param_value_t event{};
    event.header = coreHeader(sizeof(event), CLAP_EVENT_PARAM_VALUE, time);
    event.param_id = entry.id;
    event.cookie = nullptr;
    // -1 in note_id, port_index, channel and key means the change applies to all of them, not to
    // one note.
    event.note_id = -1;
    event.port_index = -1;
    event.channel = -1;
    event.key = -1;
    event.value = ParameterTable::toPlain(entry, entry.parameter->getValue());
    return out.try_push(&out, &event.header);
}
} // namespace

void OutgoingParameterEvents::resize(std::uint32_t numParameters)
{
    size = numParameters;
    flags = std::make_unique<std::atomic<std::uint32_t>[]>(numParameters);
    gestureOpen = std::make_unique<bool[]>(numParameters);
    for (std::uint32_t i = 0; i < numParameters; ++i)
    {
        flags[i].store(0);
        gestureOpen[i] = false;
    }
}

void OutgoingParameterEvents::mark(std::uint32_t index, std::uint32_t bit) noexcept
{
    if (index >= size)
        return;
    // fetch_or merges repeated notes. The bits are set before pending, so a consumer that sees
    // pending also sees the bits.
    flags[index].fetch_or(bit, std::memory_order_acq_rel);
    pending.store(true, std::memory_order_release);
}

void OutgoingParameterEvents::emit(const ParameterTable& table,
                                   const clap_output_events_t& out,
                                   std::uint32_t time) noexcept
{
    // pending is cleared before the scan, so a note arriving during it sets pending again and goes
    // out next time instead of being lost.
    if (!pending.exchange(false, std::memory_order_acq_rel))
        return;

    for (std::uint32_t i = 0; i < size; ++i)
    {
        const auto bits = flags[i].exchange(0, std::memory_order_acq_rel);
        const auto* entry = table.atIndex(i);
        if (bits == 0 || entry == nullptr)
            continue;

        std::uint32_t refused = 0;
        if ((bits & beginBit) != 0 && !gestureOpen[i])
        {
            if (pushGesture(out, entry->id, CLAP_EVENT_PARAM_GESTURE_BEGIN, time))
                gestureOpen[i] = true;
            else
                refused |= beginBit;
        }
        if ((bits & valueBit) != 0 && !pushValue(out, *entry, time))
            refused |= valueBit;
        if ((bits & endBit) != 0)
        {
            // An end whose begin never reached the host closes nothing and is dropped instead of
            // pushed.
            if (!gestureOpen[i] || pushGesture(out, entry->id, CLAP_EVENT_PARAM_GESTURE_END, time))
                gestureOpen[i] = false;
            else
                refused |= endBit;
        }

        // Example: bits begin|value|end with the value refused. Begin and end go out and value is
        // marked again, so the next emit sends the value alone.
        if (refused != 0)
            mark(i, refused);
    }
}
} // namespace zorvek::clap
