/*
 * Builds WaveNet references, wrapping a slimmable spec so its width can change between blocks. The
 * full-width model only serves as a source: every Step goes to active, a narrowed copy. A width
 * choice builds a pending copy that BeginBlock promotes. Reset, Prewarm and the prewarm flag reach
 * both copies, so a pending model has had the same Reset and prewarm as the active one.
 */
#include "tests/differential/ReferenceArchitectures.h"
#include "tests/differential/ReferenceWaveNet.h"

#include <algorithm>
#include <cmath>

namespace differential::reference
{
namespace
{
/** A WaveNet whose slimmable layer arrays run at a chosen width: the full model's blocks cut to
    their leading rows and columns. A chosen width is built (and reset, once a Reset was seen)
    at once and takes over at the start of the next block; each built model brings a fresh
    conditioning model of its own. */
template <typename T>
class SlimmableWaveNet : public Model<T>, public Slimmable<T>
{
public:
    // The full model consumes the weight stream; active starts as a narrowed copy at every array's
    // full width.
    SlimmableWaveNet(const WaveNetSpec& spec, WeightStream& weights, double sample_rate)
        : Model<T>(spec.in_channels, spec.arrays.back().head_size, sample_rate)
        , full(spec, weights, Condition(spec.condition), sample_rate)
        , condition_document(spec.condition)
    {
        for (const LayerArraySpec& array : spec.arrays)
        {
            allowed.push_back(array.allowed_channels);
            full_widths.push_back(array.channels);
        }
        active = Build(full_widths);
        active_widths = full_widths;
    }

    void SelectWidth(double ratio) override
    {
        std::vector<int> widths;
        for (std::size_t l = 0; l < allowed.size(); ++l)
        {
            const auto& list = allowed[l];
            if (list.empty())
            {
                widths.push_back(full_widths[l]);
                continue;
            }
            // index is floor(ratio * n), held to the last entry: for widths 8, 16, 32, 64, a ratio
            // of 0.5 picks 32 and 1.0 picks 64.
            const auto n = static_cast<long>(list.size());
            const auto index = std::min(n - 1, static_cast<long>(std::floor(ratio * n)));
            widths.push_back(list[static_cast<std::size_t>(index)]);
        }
        if (widths == active_widths)
        {
            pending.reset(); // back to the running width: a pending change is dropped
            return;
        }
        // Asking again for the widths already pending keeps the model that was built and reset.
        if (pending && pending_widths == widths)
            return;
        pending = Build(widths);
        pending_widths = widths;
        // reset_max_block stays 0 until a Reset with a positive block size, so a model built
        // before then is not reset here.
        if (reset_max_block > 0)
            pending->Reset(reset_sample_rate, reset_max_block);
    }

    void BeginBlock() override
    {
        // Switching only at a block start keeps one width across all frames of a block.
        if (pending)
        {
            active = std::move(pending);
            active_widths = pending_widths;
        }
        active->BeginBlock();
    }
    void Step(const T* input, T* output) override { active->Step(input, output); }
    void Prewarm() override
    {
        active->Prewarm();
        if (pending)
            pending->Prewarm();
    }
    void Reset(double sample_rate, int max_block) override
    {
        reset_sample_rate = sample_rate;
        reset_max_block = max_block;
        active->Reset(sample_rate, max_block);
        if (pending)
            pending->Reset(sample_rate, max_block);
    }
    void SetPrewarmOnReset(bool prewarm) override
    {
        Model<T>::SetPrewarmOnReset(prewarm);
        active->SetPrewarmOnReset(prewarm);
        if (pending)
            pending->SetPrewarmOnReset(prewarm);
    }
    bool DefinesNonFiniteInput() const override { return full.DefinesNonFiniteInput(); }

private:
    // A null condition document gives no conditioning model; otherwise each call builds a new one,
    // so no two copies share its state.
    static std::unique_ptr<Model<T>> Condition(const nlohmann::json& document)
    {
        return document.is_null() ? nullptr : build<T>(document);
    }
    std::unique_ptr<Model<T>> Build(const std::vector<int>& widths)
    {
        auto model = full.Narrowed(widths, Condition(condition_document));
        // The copy takes the wrapper's current flag, which SetPrewarmOnReset also passes on later.
        model->SetPrewarmOnReset(this->prewarm_on_reset);
        return model;
    }

    WaveNet<T> full;
    nlohmann::json condition_document;
    std::vector<std::vector<int>> allowed;
    std::vector<int> full_widths;
    std::unique_ptr<Model<T>> active;
    std::vector<int> active_widths;
    std::unique_ptr<Model<T>> pending;
    std::vector<int> pending_widths;
    double reset_sample_rate = 0.0;
    int reset_max_block = 0;
};
} // namespace

template <typename T>
std::unique_ptr<Model<T>>
build_wavenet(const nlohmann::json& config, WeightStream& weights, double sample_rate)
{
    const WaveNetSpec spec = parse_wavenet_spec(config);
    // A plain WaveNet gets its conditioning model here; the slimmable wrapper builds its own for
    // each copy.
    if (spec.slimmable)
        return std::make_unique<SlimmableWaveNet<T>>(spec, weights, sample_rate);
    std::unique_ptr<Model<T>> condition;
    if (!spec.condition.is_null())
        condition = build<T>(spec.condition);
    return std::make_unique<WaveNet<T>>(spec, weights, std::move(condition), sample_rate);
}

template std::unique_ptr<Model<float>>
build_wavenet<float>(const nlohmann::json&, WeightStream&, double);
template std::unique_ptr<Model<double>>
build_wavenet<double>(const nlohmann::json&, WeightStream&, double);
} // namespace differential::reference
