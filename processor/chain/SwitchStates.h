#pragma once

namespace zorvek
{
/** The three switch parameters read as on/off. */
struct SwitchStates
{
    bool footswitch = false;
    bool bypass = false;
    bool bufferedBypass = false;

    bool operator==(const SwitchStates&) const = default;
};

/** Weights of the dry and buffered-bypass paths over the effect path. */
struct CrossfadeTargets
{
    float dry = 0.0f;
    float buffered = 0.0f;
};

/** With buffered bypass on, the host bypass passes the dry signal and the footswitch selects the
    buffered-bypass model; with it off, whichever switch decides selects the dry path. */
inline CrossfadeTargets crossfadeTargetsFor(SwitchStates s, bool footswitchDecides) noexcept
{
    if (s.bufferedBypass)
        return {s.bypass ? 1.0f : 0.0f, s.footswitch && !s.bypass ? 1.0f : 0.0f};
    return {(footswitchDecides ? s.footswitch : s.bypass) ? 1.0f : 0.0f, 0.0f};
}

/** Which switch drives the dry path when the states are taken over without a previous slice: the
    one that is on where the two disagree outside buffered bypass, else the current choice. */
inline bool adoptFootswitchDecides(SwitchStates s, bool footswitchDecides) noexcept
{
    if (!s.bufferedBypass && s.footswitch != s.bypass)
        return s.footswitch;
    return footswitchDecides;
}

/** Which switch drives the dry path while buffered bypass is off, given the states of the last
    slice (the one that moved wins; the footswitch wins a tie). */
inline bool
nextFootswitchDecides(SwitchStates now, SwitchStates last, bool footswitchDecides) noexcept
{
    if (now.bufferedBypass)
        return footswitchDecides;
    if (last.bufferedBypass)
        return true;

    const bool footswitchMoved = now.footswitch != last.footswitch;
    const bool bypassMoved = now.bypass != last.bypass;
    if (footswitchMoved)
        return true;
    if (bypassMoved)
        return false;
    return footswitchDecides;
}
} // namespace zorvek
