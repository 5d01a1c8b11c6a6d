/*
 * Reference for the "SlimmableContainer" architecture: a one-in, one-out model that wraps several
 * complete submodels and forwards every processing call to whichever one is active.
 * build_container builds each submodel from its own document, and SelectWidth switches between
 * them, resetting the newly chosen one with the rate and block size the container last received.
 */
#include "tests/differential/ReferenceArchitectures.h"

namespace differential::reference
{
namespace
{
/** Submodels ordered by ascending "max_value", one of them running: a width value picks the
    first whose max_value lies above it (the last for anything beyond). Only the running one is
    reset; a newly picked one is reset at the container's rate and size when picked. */
template <typename T>
class Container : public Model<T>, public Slimmable<T>
{
public:
    // Starts on the last submodel, the one chosen for any value at or beyond every max_value.
    Container(std::vector<std::pair<double, std::unique_ptr<Model<T>>>> submodels_,
              double sample_rate)
        : Model<T>(1, 1, sample_rate)
        , submodels(std::move(submodels_))
        , active(submodels.size() - 1)
    {}

    void BeginBlock() override { Active().BeginBlock(); }
    void Step(const T* input, T* output) override { Active().Step(input, output); }
    int PrewarmSampleCount() const override
    {
        return submodels[active].second->PrewarmSampleCount();
    }
    void Prewarm() override { Active().Prewarm(); }
    // The rate and block size are kept so that SelectWidth can later reset a different submodel to
    // match; only the running submodel is reset now.
    void Reset(double sample_rate, int max_block) override
    {
        this->external_sample_rate = sample_rate;
        this->has_external_sample_rate = true;
        this->SetMaxBufferSize(max_block);
        Active().Reset(sample_rate, max_block);
    }
    // Every submodel gets the flag, since any of them may become the running one later.
    void SetPrewarmOnReset(bool prewarm) override
    {
        Model<T>::SetPrewarmOnReset(prewarm);
        for (auto& submodel : submodels)
            submodel.second->SetPrewarmOnReset(prewarm);
    }
    // True only when every submodel defines it, because any one of them may be selected.
    bool DefinesNonFiniteInput() const override
    {
        for (const auto& submodel : submodels)
            if (!submodel.second->DefinesNonFiniteInput())
                return false;
        return true;
    }

    // With max_values 0.5 and 1.0: a value of 0.3 picks index 0, 0.5 picks index 1 (the test is
    // strictly above), and 2.0 falls through to the last.
    void SelectWidth(double value) override
    {
        std::size_t target = submodels.size() - 1;
        for (std::size_t i = 0; i < submodels.size(); ++i)
            if (submodels[i].first > value)
            {
                target = i;
                break;
            }
        // Re-picking the running submodel keeps its state; no reset happens.
        if (target == active)
            return;
        // Before any Reset, the document's sample rate is used instead, which is -1 when the
        // document has none.
        submodels[target].second->Reset(this->has_external_sample_rate ? this->external_sample_rate
                                                                       : this->expected_sample_rate,
                                        this->max_buffer_size);
        active = target;
    }

private:
    Model<T>& Active() { return *submodels[active].second; }

    std::vector<std::pair<double, std::unique_ptr<Model<T>>>> submodels;
    std::size_t active;
};
} // namespace

// Submodels keep the order of the document's list, and each is built from its own document with
// its own weights.
template <typename T>
std::unique_ptr<Model<T>> build_container(const nlohmann::json& config, double sample_rate)
{
    std::vector<std::pair<double, std::unique_ptr<Model<T>>>> submodels;
    for (const auto& submodel : config.at("submodels"))
        submodels.emplace_back(submodel.at("max_value").get<double>(),
                               build<T>(submodel.at("model")));
    return std::make_unique<Container<T>>(std::move(submodels), sample_rate);
}

template std::unique_ptr<Model<float>> build_container<float>(const nlohmann::json&, double);
template std::unique_ptr<Model<double>> build_container<double>(const nlohmann::json&, double);
} // namespace differential::reference
