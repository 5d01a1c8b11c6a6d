#pragma once

#include "model_engine/dsp/DSP.h"
#include "model_engine/dsp/SlimmableModel.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace neural::container
{
/** One choice of a container: used for width values below max_value. */
struct ContainerSubmodel
{
    double max_value;
    std::unique_ptr<DSP> model;
};

/** Runs exactly one of several complete mono models, chosen by a width value. Switching resets the
    chosen model off the audio thread and then publishes it with an atomic index. */
class ContainerModel : public DSP, public SlimmableModel
{
public:
    /** Takes the submodels (strictly ascending max_value, the last at least 1.0, each one input and
        one output channel, rates agreeing with a known container rate). The last one starts active.
        Throws std::runtime_error. [message thread] */
    ContainerModel(std::vector<ContainerSubmodel> submodels, double expected_sample_rate);

    /** Forward to the active submodel. Process allocates nothing and takes no lock. */
    void Prewarm() override;
    void Process(double** input, double** output, int num_frames) override;
    int PrewarmSampleCount() const override;
    /** Resets the active submodel only (it prewarms by its own flag). [message thread] */
    void Reset(double sample_rate, int max_buffer_size) override;
    void SetPrewarmOnReset(bool prewarm) override;
    /** Sizes the active submodel too; the others are sized when they are selected.
        [message thread] */
    void SetMaxBufferSize(int max_buffer_size) override;

    /** Chooses the first submodel whose max_value exceeds value (the last when none, NaN included);
        resets it to the container's rate and size before it becomes active. [message thread] */
    void SelectWidth(double value) override;
    /** Every max_value but the last. */
    std::vector<double> WidthRatios() const override;

    std::size_t ActiveIndex() const noexcept { return active_index.load(); }
    const std::vector<ContainerSubmodel>& Submodels() const noexcept { return submodels; }

private:
    std::vector<ContainerSubmodel> submodels;
    std::atomic<std::size_t> active_index{0};
    std::mutex reset_mutex;
};
} // namespace neural::container
