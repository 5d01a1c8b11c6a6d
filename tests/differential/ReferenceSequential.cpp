/*
 * Chains whole models frame by frame. Each Step runs every child in turn, passing a child's output
 * through a link buffer as the next child's input, and writes the last child straight into the
 * caller's output. Reset sizes every child with prewarming held off, then puts each child's own
 * flag back. It then prewarms the chain, so each child after the first warms up on its
 * predecessor's outputs rather than on silence.
 */
#include "tests/differential/ReferenceArchitectures.h"

#include <algorithm>
#include <climits>

namespace differential::reference
{
namespace
{
/** Complete models in a chain, each child's output the next one's input. A Reset resets every
    child without its own prewarm and then prewarms the chain as a whole. */
template <typename T>
class Sequential : public Model<T>
{
public:
    // children must not be empty: the front and back give the chain's channel counts.
    Sequential(std::vector<std::unique_ptr<Model<T>>> children_, double sample_rate)
        : Model<T>(children_.front()->in_channels, children_.back()->out_channels, sample_rate)
        , children(std::move(children_))
        , links(children.size())
    {
        // The last link is sized, but Step never writes it.
        for (std::size_t k = 0; k < children.size(); ++k)
            links[k].resize(static_cast<std::size_t>(children[k]->out_channels));
    }

    void BeginBlock() override
    {
        for (auto& child : children)
            child->BeginBlock();
    }
    void Step(const T* input, T* output) override
    {
        const T* x = input;
        for (std::size_t k = 0; k < children.size(); ++k)
        {
            T* y = k + 1 == children.size() ? output : links[k].data();
            children[k]->Step(x, y);
            x = y;
        }
    }
    int PrewarmSampleCount() const override
    {
        long count = 0;
        // Counts add across children, capped at INT_MAX; children needing 24000 and 15 give 24015.
        for (const auto& child : children)
            count = std::min<long>(count + child->PrewarmSampleCount(), INT_MAX);
        return static_cast<int>(count);
    }
    void Reset(double sample_rate, int max_block) override
    {
        this->external_sample_rate = sample_rate;
        this->has_external_sample_rate = true;
        this->SetMaxBufferSize(max_block);
        // Each child's flag is saved and switched off, so the child Resets below do no prewarm of
        // their own, then restored.
        std::vector<bool> flags;
        for (auto& child : children)
        {
            flags.push_back(child->prewarm_on_reset);
            child->SetPrewarmOnReset(false);
        }
        for (auto& child : children)
            child->Reset(sample_rate, max_block);
        for (std::size_t k = 0; k < children.size(); ++k)
            children[k]->SetPrewarmOnReset(flags[k]);
        if (this->prewarm_on_reset)
            this->Prewarm();
    }
    void SetPrewarmOnReset(bool prewarm) override
    {
        Model<T>::SetPrewarmOnReset(prewarm);
        for (auto& child : children)
            child->SetPrewarmOnReset(prewarm);
    }
    // A single child whose results for non-finite input are undefined makes the whole chain
    // undefined.
    bool DefinesNonFiniteInput() const override
    {
        for (const auto& child : children)
            if (!child->DefinesNonFiniteInput())
                return false;
        return true;
    }

private:
    std::vector<std::unique_ptr<Model<T>>> children;
    std::vector<std::vector<T>> links;
};
} // namespace

template <typename T>
std::unique_ptr<Model<T>> build_sequential(const nlohmann::json& config, double sample_rate)
{
    std::vector<std::unique_ptr<Model<T>>> children;
    for (const auto& document : config.at("models"))
        children.push_back(build<T>(document));
    // The chain adopts the first known rate of its children when it has none of its own.
    double rate = sample_rate;
    // -1.0 stands for no rate; with child rates -1, 44100 and 48000 the chain takes 44100.
    for (const auto& child : children)
        if (rate == -1.0)
            rate = child->expected_sample_rate;
    return std::make_unique<Sequential<T>>(std::move(children), rate);
}

template std::unique_ptr<Model<float>> build_sequential<float>(const nlohmann::json&, double);
template std::unique_ptr<Model<double>> build_sequential<double>(const nlohmann::json&, double);
} // namespace differential::reference
