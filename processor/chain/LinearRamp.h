#pragma once

#include "processor/chain/FloatCompare.h"

namespace zorvek
{
/** A linear crossfade weight that glides to a new target over a fixed number of samples.
    Allocates nothing. [audio thread] after reset. */
class LinearRamp
{
public:
    /** Sets the ramp length and jumps to the current target. */
    void reset(int rampLengthSamples) noexcept
    {
        rampLength = rampLengthSamples;
        setCurrentAndTarget(target);
    }

    /** Jumps to a value without ramping. */
    void setCurrentAndTarget(float value) noexcept
    {
        current = target = value;
        countdown = 0;
    }

    /** Starts a ramp to a new target; a target within float tolerance of the old one is ignored. */
    void setTarget(float newTarget) noexcept
    {
        if (approximatelyEqual(newTarget, target))
            return;
        if (rampLength < 1)
        {
            setCurrentAndTarget(newTarget);
            return;
        }
        target = newTarget;
        countdown = rampLength;
        step = (target - current) / (float)rampLength;
    }

    /** Advances one sample and returns the weight for it. */
    float next() noexcept
    {
        if (!isMoving())
            return target;
        --countdown;
        current = countdown > 0 ? current + step : target;
        return current;
    }

    bool isMoving() const noexcept { return countdown > 0; }
    float getCurrent() const noexcept { return current; }
    float getTarget() const noexcept { return target; }
    int getRampLength() const noexcept { return rampLength; }

private:
    float current = 0.0f;
    float target = 0.0f;
    float step = 0.0f;
    int countdown = 0;
    int rampLength = 0;
};
} // namespace zorvek
