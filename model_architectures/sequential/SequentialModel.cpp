/*
 * Chains complete models so that each child's output feeds the next child's input through per-link
 * buffers of doubles. The constructor checks the children: non-empty, non-null, agreeing sample
 * rates, neighbours whose channels meet, and prewarm within budget. It also adds the links to the
 * state footprint. Reset and SetMaxBufferSize size the links before passing on to the children.
 * Process takes at most that many frames and runs the children in order, each writing where the
 * next reads.
 */
#include "model_architectures/sequential/SequentialModel.h"

#include "model_engine/dsp/ResourceBudget.h"

#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>

namespace neural::sequential
{
namespace
{
// Checked wherever the constructor reads the children: its base arguments run in any order.
const std::vector<std::unique_ptr<DSP>>& checked(const std::vector<std::unique_ptr<DSP>>& children)
{
    // Returns its argument so that it can wrap front() and back() inline in the base initialiser.
    if (children.empty())
        throw std::runtime_error("Sequential: 'models' must be a non-empty array");
    for (const auto& child : children)
        if (child == nullptr)
            throw std::runtime_error("SequentialModel: null model provided");
    return children;
}

double resolveRate(const std::vector<std::unique_ptr<DSP>>& children, double rate)
{
    checked(children);
    double resolved = rate;
    for (const auto& child : children)
    {
        const double childRate = child->expected_sample_rate;
        // -1.0 marks an unknown rate, which neither sets nor contradicts the resolved one.
        // Example: chain rate -1.0 with children 48000, -1.0, 48000 resolves to 48000, while 44100
        // followed by 48000 throws.
        if (childRate == -1.0)
            continue;
        if (resolved == -1.0)
            resolved = childRate;
        else if (resolved != childRate)
        {
            std::ostringstream message;
            message << "SequentialModel: submodel sample rate mismatch (expected " << resolved
                    << ", got " << childRate << ")";
            throw std::runtime_error(message.str());
        }
    }
    return resolved;
}
} // namespace

SequentialModel::SequentialModel(std::vector<std::unique_ptr<DSP>> children,
                                 double expected_sample_rate_)
    : DSP(checked(children).front()->in_channels,
          checked(children).back()->out_channels,
          resolveRate(children, expected_sample_rate_))
    , models(std::move(children))
{
    // The budget check sees the children's total prewarm, built up with size_sum.
    std::int64_t prewarm = 0;
    for (const auto& model : models)
        prewarm = size_sum(prewarm, model->PrewarmSampleCount());
    require_prewarm_within_budget(prewarm, "SequentialModel");

    // The chain's own channel counts come from its first and last child, so only the inner joins
    // need checking here.
    for (std::size_t i = 1; i < models.size(); ++i)
    {
        const int out = models[i - 1]->out_channels;
        const int in = models[i]->in_channels;
        if (out != in)
            throw std::runtime_error("SequentialModel: channel mismatch between submodels "
                                     + std::to_string(i - 1) + " and " + std::to_string(i) + " ("
                                     + std::to_string(out) + " output channels versus "
                                     + std::to_string(in) + " input channels)");
    }

    // The links hold every child's output but the last's, in doubles.
    for (std::size_t k = 0; k < models.size(); ++k)
    {
        // Example: with three children, the footprint holds all three children plus links after
        // children 0 and 1 only.
        state_footprint += models[k]->state_footprint;
        if (k + 1 < models.size())
            state_footprint += {size_product(models[k]->out_channels, sizeof(double*)),
                                size_product(models[k]->out_channels, sizeof(double))};
    }
}

void SequentialModel::Process(double** input, double** output, int num_frames)
{
    if (num_frames < 0)
        throw std::runtime_error("SequentialModel: num_frames cannot be negative");
    // The link buffers hold max_buffer_size frames from the last Reset or SetMaxBufferSize, so a
    // longer block would overrun them.
    if (num_frames > max_buffer_size)
        throw std::runtime_error(
            "SequentialModel: num_frames exceeds the maximum buffer size provided to Reset");

    const std::size_t last = models.size() - 1;
    for (std::size_t k = 0; k <= last; ++k)
    {
        // Child k reads link k-1 and writes link k; the first reads the caller's input and the
        // last writes the caller's output. Example: with three children, child 1 reads link 0 and
        // writes link 1.
        double** childInput = k == 0 ? input : link_pointers[k - 1].data();
        double** childOutput = k == last ? output : link_pointers[k].data();
        models[k]->Process(childInput, childOutput, num_frames);
    }
}

int SequentialModel::PrewarmSampleCount() const
{
    constexpr long largest = std::numeric_limits<int>::max();
    long sum = 0;
    for (const auto& model : models)
    {
        sum += model->PrewarmSampleCount();
        // Checked after each add, so the result saturates at the largest int instead of
        // overflowing the cast.
        if (sum > largest)
            return static_cast<int>(largest);
    }
    return static_cast<int>(sum);
}

void SequentialModel::SetMaxBufferSize(int max_buffer_size_)
{
    // If the budget check throws, max_buffer_size and the links keep their old size.
    RequireStateWithinBudget(max_buffer_size_);
    max_buffer_size = max_buffer_size_;
    SizeLinks();
    // The children too: a prewarm of a chain never reset sizes it for 4096 frames through here.
    for (const auto& model : models)
        model->SetMaxBufferSize(max_buffer_size_);
}

void SequentialModel::SizeLinks()
{
    const std::size_t links = models.size() - 1;
    link_buffers.resize(links);
    link_pointers.resize(links);
    // A non-positive size leaves every link channel empty.
    const auto frames = static_cast<std::size_t>(max_buffer_size > 0 ? max_buffer_size : 0);
    for (std::size_t k = 0; k < links; ++k)
    {
        auto& channels = link_buffers[k];
        channels.resize(static_cast<std::size_t>(models[k]->out_channels));
        // Pointers are rebuilt after each resize, because resizing a channel may move its data.
        link_pointers[k].clear();
        for (auto& channel : channels)
        {
            // resize keeps existing values and zeroes only new frames, so an unchanged size
            // reallocates nothing.
            channel.resize(frames, 0.0);
            link_pointers[k].push_back(channel.data());
        }
    }
}

void SequentialModel::Reset(double sample_rate, int max_buffer_size_)
{
    external_sample_rate = sample_rate;
    has_external_sample_rate = true;
    RequireStateWithinBudget(max_buffer_size_);
    max_buffer_size = max_buffer_size_;
    SizeLinks();
    // No child prewarms alone; the chain prewarms as a whole below.
    for (const auto& model : models)
        reset_with_prewarm(*model, false, sample_rate, max_buffer_size_);
    // Runs after every child is reset and the links are sized, so the prewarm goes through the
    // whole ready chain.
    if (prewarm_on_reset)
        Prewarm();
}

void SequentialModel::SetPrewarmOnReset(bool prewarm)
{
    prewarm_on_reset = prewarm;
    for (const auto& model : models)
        model->SetPrewarmOnReset(prewarm);
}
} // namespace neural::sequential
