#pragma once

#include "dsp/DSP.h"

#include <memory>
#include <vector>

namespace neural::sequential
{
/** A chain of complete models: each child's output feeds the next. Resetting prewarms the chain
   once as a whole, never a child on its own. */
class SequentialModel : public DSP
{
public:
    /** Takes the children (at least one, in order) and the chain's own training rate (-1.0 when
        unknown); adopts the first known child rate. Throws std::runtime_error on a missing child,
        disagreeing rates or neighbours whose channel counts do not meet. [message thread] */
    SequentialModel(std::vector<std::unique_ptr<DSP>> children, double expected_sample_rate);

    void Process(double** input, double** output, int num_frames) override;
    /** Sum of the children's counts, saturating at the largest int. */
    int PrewarmSampleCount() const override;
    /** Resets every child without its own prewarm, then prewarms the chain when asked. */
    void Reset(double sample_rate, int max_buffer_size) override;
    /** Passes the flag on to every child. */
    void SetPrewarmOnReset(bool prewarm) override;
    /** Sizes the links between children; the children are sized by Reset. Allocates. */
    void SetMaxBufferSize(int max_buffer_size) override;

    const std::vector<std::unique_ptr<DSP>>& Models() const noexcept { return models; }

private:
    std::vector<std::unique_ptr<DSP>> models;
    std::vector<std::vector<std::vector<double>>> link_buffers;
    std::vector<std::vector<double*>> link_pointers;
};
} // namespace neural::sequential
