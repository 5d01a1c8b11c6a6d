#pragma once

#include <vector>

namespace neural
{
/** Secondary interface of models whose size can be chosen at run time. */
class SlimmableModel
{
public:
    virtual ~SlimmableModel() = default;

    /** Chooses a size by a ratio from 0 (smallest) to 1 (largest). Builds off the audio thread;
        may allocate. [message thread] */
    virtual void SelectWidth(double ratio) = 0;
    /** The ratios at which the selection changes, ascending. [message thread] */
    virtual std::vector<double> WidthRatios() const = 0;
};
} // namespace neural
