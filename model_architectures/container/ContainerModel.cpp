/*
 * Holds several complete single-channel models sorted by max_value and forwards each call to the
 * active one. The constructor validates the list and starts on the last model. The audio path
 * reads active_index with acquire. SelectWidth resets the newly chosen model under reset_mutex and
 * only then publishes its index with release, so Process sees a model that is already prepared.
 * Reset and SetMaxBufferSize size only the active model but store the rate and buffer size for the
 * next switch.
 */
#include "model_architectures/container/ContainerModel.h"

#include <sstream>
#include <stdexcept>
#include <string>

namespace neural::container
{
ContainerModel::ContainerModel(std::vector<ContainerSubmodel> submodels_,
                               double expected_sample_rate_)
    : DSP(1, 1, expected_sample_rate_)
    , submodels(std::move(submodels_))
{
    if (submodels.empty())
        throw std::runtime_error("ContainerModel: no submodels provided");
    // Comparing with !(a < b) rejects equal values and NaN as well as a descending order.
    for (std::size_t i = 1; i < submodels.size(); ++i)
        if (!(submodels[i - 1].max_value < submodels[i].max_value))
            throw std::runtime_error(
                "ContainerModel: submodels must be sorted by ascending max_value");
    // The negated test also rejects a NaN last value.
    if (!(submodels.back().max_value >= 1.0))
        throw std::runtime_error("ContainerModel: last submodel max_value must be >= 1.0");

    for (std::size_t i = 0; i < submodels.size(); ++i)
    {
        const DSP* model = submodels[i].model.get();
        if (model == nullptr)
            throw std::runtime_error("ContainerModel: submodel " + std::to_string(i)
                                     + " is missing");
        // The caller hands one channel in and one out; a wider submodel would reach past them.
        if (model->in_channels != 1 || model->out_channels != 1)
            throw std::runtime_error("ContainerModel: submodel " + std::to_string(i)
                                     + " must have one input and one output channel");
        const double rate = model->expected_sample_rate;
        // A rate of -1.0 on either side means unspecified and skips the comparison.
        if (expected_sample_rate != -1.0 && rate != -1.0 && rate != expected_sample_rate)
        {
            std::ostringstream message;
            message << "ContainerModel: submodel sample rate mismatch (expected "
                    << expected_sample_rate << ", got " << rate << ")";
            throw std::runtime_error(message.str());
        }
    }
    active_index.exchange(submodels.size() - 1);
    // Every choice stays built; only the active one is sized, but any may become active.
    for (const auto& submodel : submodels)
        state_footprint += submodel.model->state_footprint;
}

void ContainerModel::Prewarm()
{
    submodels[active_index.load()].model->Prewarm();
}

void ContainerModel::Process(double** input, double** output, int num_frames)
{
    submodels[active_index.load(std::memory_order_acquire)].model->Process(
        input, output, num_frames);
}

int ContainerModel::PrewarmSampleCount() const
{
    return submodels[active_index.load()].model->PrewarmSampleCount();
}

void ContainerModel::Reset(double sample_rate, int max_buffer_size_)
{
    // The lock serialises this with SelectWidth, which reads the stored rate and buffer size.
    std::lock_guard<std::mutex> lock(reset_mutex);
    external_sample_rate = sample_rate;
    has_external_sample_rate = true;
    // The active submodel is sized by its own Reset.
    RequireStateWithinBudget(max_buffer_size_);
    max_buffer_size = max_buffer_size_;
    submodels[active_index.load()].model->Reset(sample_rate, max_buffer_size_);
}

void ContainerModel::SetMaxBufferSize(int max_buffer_size_)
{
    std::lock_guard<std::mutex> lock(reset_mutex);
    RequireStateWithinBudget(max_buffer_size_);
    max_buffer_size = max_buffer_size_;
    submodels[active_index.load()].model->SetMaxBufferSize(max_buffer_size_);
}

void ContainerModel::SetPrewarmOnReset(bool prewarm)
{
    prewarm_on_reset = prewarm;
    for (auto& submodel : submodels)
        submodel.model->SetPrewarmOnReset(prewarm);
}

void ContainerModel::SelectWidth(double value)
{
    // Chooses the first model whose max_value exceeds value, otherwise the last. With values 0.25,
    // 0.5 and 1.0: 0.3 selects index 1, 0.5 selects index 2 (the test is strict), and 1.0 also
    // falls to index 2.
    std::size_t target = submodels.size() - 1;
    for (std::size_t i = 0; i < submodels.size(); ++i)
        if (submodels[i].max_value > value)
        {
            target = i;
            break;
        }
    // A cheap check without the lock; it is repeated under the lock because another caller may
    // have switched in between.
    if (target == active_index.load())
        return;

    std::lock_guard<std::mutex> lock(reset_mutex);
    if (target == active_index.load())
        return;
    // Before any Reset, the rate given at construction is used.
    const double rate = has_external_sample_rate ? external_sample_rate : expected_sample_rate;
    submodels[target].model->Reset(rate, max_buffer_size);
    active_index.store(target, std::memory_order_release);
}

std::vector<double> ContainerModel::WidthRatios() const
{
    std::vector<double> ratios;
    // Omits the last value: 0.25, 0.5 and 1.0 give {0.25, 0.5}, and a single model gives an empty
    // list.
    for (std::size_t i = 0; i + 1 < submodels.size(); ++i)
        ratios.push_back(submodels[i].max_value);
    return ratios;
}
} // namespace neural::container
