#pragma once

#include "model_engine/dsp/DSP.h"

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
        disagreeing rates or neighbours whose channel counts do not meet, and std::runtime_error
        when the children's prewarms add up past the budget. [message thread] */
    SequentialModel(std::vector<std::unique_ptr<DSP>> children, double expected_sample_rate);

    void Process(double** input, double** output, int num_frames) override;
    /** Sum of the children's counts, saturating at the largest int. */
    int PrewarmSampleCount() const override;
    /** Sizes the links, resets every child without its own prewarm, then prewarms the chain when
        asked. Allocates nothing when repeated at an unchanged size. [message thread] */
    void Reset(double sample_rate, int max_buffer_size) override;
    /** Passes the flag on to every child. */
    void SetPrewarmOnReset(bool prewarm) override;
    /** Sizes the links between children and every child. Allocates. [message thread] */
    void SetMaxBufferSize(int max_buffer_size) override;

    const std::vector<std::unique_ptr<DSP>>& Models() const noexcept { return models; }

private:
    /** One link per neighbour pair: child k's out_channels buffers of max_buffer_size doubles. */
    void SizeLinks();

    std::vector<std::unique_ptr<DSP>> models;
    std::vector<std::vector<std::vector<double>>> link_buffers;
    std::vector<std::vector<double*>> link_pointers;
};
} // namespace neural::sequential
