#pragma once

#include "model_engine/dsp/DSP.h"
#include "model_engine/dsp/SlimmableModel.h"
#include "model_engine/factory/ModelConfig.h"
#include "model_engine/wavenet/LayerArrayParams.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <vector>

namespace neural::slimmable_wavenet
{
/** A WaveNet whose layer arrays can run with fewer channels than they were trained with. It keeps
    the full weight list and runs one ordinary WaveNet built for the current widths; a narrower one
    is sliced out of the full weights, built, sized and prewarmed on the caller's thread and then
    handed to the audio thread without a lock.

    Hand-over: the published record sits in `published`; Process reads it, announces it in
    `in_use` (a hazard pointer) and runs it. The control side (SelectWidth, Reset, SetMaxBufferSize,
    Prewarm, SetPrewarmOnReset, serialised by a mutex) frees a superseded record only once Process
    has stopped announcing it, so the audio thread never waits, never allocates and never frees. */
class SlimmableWavenet : public DSP, public SlimmableModel
{
public:
    /** Checks the allowed lists and builds the full-width model. Throws std::runtime_error
        "SlimmableWavenet: ..." for invalid lists or a post-stack head, and the WaveNet's errors
        (a weight list of the wrong length among them). Allocates. [message thread] */
    SlimmableWavenet(std::vector<wavenet::LayerArrayParams> layer_array_params,
                     std::vector<std::vector<int>> per_array_allowed_channels,
                     int config_in_channels,
                     float head_scale,
                     bool with_head,
                     nlohmann::json condition_dsp_config,
                     std::vector<float> weights,
                     double expected_sample_rate);
    ~SlimmableWavenet() override;

    /** Prewarms the active model and a pending one. [message thread] */
    void Prewarm() override;
    /** Runs the most recently published model. Allocates nothing, takes no lock. [audio thread] */
    void Process(double** input, double** output, int num_frames) override;
    /** The active model's count. [message thread] */
    int PrewarmSampleCount() const override;
    /** Stores the rate and size like the base, then resets the active and the pending model;
        models built later are reset the same way (for 0 frames too). [message thread] */
    void Reset(double sample_rate, int max_buffer_size) override;
    /** Passes the flag on to the active and the pending model. [message thread] */
    void SetPrewarmOnReset(bool prewarm) override;
    /** Sizes the active and the pending model; models built later are sized the same way.
        [message thread] */
    void SetMaxBufferSize(int max_buffer_size) override;

    /** Picks entry min(n - 1, floor(ratio x n)) of every allowed list (ratio clamped to 0 .. 1) and
        publishes a model of those widths, unless it is already active or pending. Throws the
        slicing refusals; the models in use stay as they were. [message thread] */
    void SelectWidth(double ratio) override;
    /** The ratios i / n of every list of n widths, ascending, without duplicates. */
    std::vector<double> WidthRatios() const override;

    /** A new WaveNet for one width per layer array, built from sliced weights. [message thread] */
    std::unique_ptr<DSP> BuildSlimModel(const std::vector<int>& widths) const;
    /** The weight list of the model for those widths, sliced from the full list. */
    std::vector<float> SlicedWeights(const std::vector<int>& widths) const;
    /** The widths of the active model (the one Process runs, or will run until a pending one is
        picked up). [message thread] */
    std::vector<int> ActiveWidths() const;

private:
    struct StagedSlimModel
    {
        std::unique_ptr<DSP> slim_model;
        std::vector<int> widths;
    };

    void Slice(const std::vector<int>& widths,
               std::vector<float>& weights,
               std::vector<wavenet::LayerArrayParams>& arrays) const;
    std::unique_ptr<StagedSlimModel> MakeRecord(const std::vector<int>& widths) const;
    void Publish(StagedSlimModel* record);
    /** Drops `previous` once Process runs `current`, then frees every record Process cannot reach.
     */
    void Collect();
    StagedSlimModel* Active() const;
    template <typename Visitor>
    void ForEachLiveModel(Visitor&& visit);
    std::vector<int> WidthsFor(double ratio) const;

    std::vector<wavenet::LayerArrayParams> layer_array_params;
    std::vector<std::vector<int>> per_array_allowed_channels;
    int config_in_channels;
    float head_scale;
    bool with_head;
    nlohmann::json condition_dsp_config;
    std::vector<float> full_weights;

    mutable std::mutex control_mutex;
    // Every record not yet freed; current is the published one, previous the one it replaces while
    // Process has not picked current up yet (so a cancel can go back to it).
    std::vector<std::unique_ptr<StagedSlimModel>> records;
    StagedSlimModel* current = nullptr;
    StagedSlimModel* previous = nullptr;
    std::atomic<StagedSlimModel*> published{nullptr};
    std::atomic<StagedSlimModel*> in_use{nullptr};

    int reset_max_buffer_size = 0;
    double reset_sample_rate = 0.0;
};

/** The parsed form of a slimmable WaveNet "config": the document's JSON, read in place by Create
    (the document outlives the build). */
class SlimmableWavenetConfig : public ModelConfig
{
public:
    SlimmableWavenetConfig(const nlohmann::json& config, double expected_sample_rate);

    /** Parses the config (its "model" member when present) and builds the SlimmableWavenet.
        Throws the parser's errors and std::runtime_error "SlimmableWavenet: ...". [message thread]
     */
    std::unique_ptr<DSP> Create(std::vector<float> weights, double expected_sample_rate) override;

    const nlohmann::json& config;
    double expected_sample_rate;
};

/** The slimming method a layer array declares in "slimmable"."method". */
inline constexpr const char* slice_channels_uniform = "slice_channels_uniform";
} // namespace neural::slimmable_wavenet
