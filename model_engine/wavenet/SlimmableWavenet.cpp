/*
 * Turns a WaveNet config with per-array allowed channel lists into a model that can switch to
 * narrower widths while it runs. Create reads the lists and builds a SlimmableWavenet. The
 * constructor checks the lists and builds the full-width record. SelectWidth maps a ratio to one
 * width per array and slices the full weight list in a fixed walk: per array the rechannel, per
 * layer conv, mixin, layer1x1, head1x1 and FiLM blocks, then the head rechannel, and finally the
 * trailing scale. It builds a WaveNet from that slice and publishes it through an atomic pointer.
 * Process announces the record it runs in in_use, and Collect, always under control_mutex, frees
 * only records that neither side can still reach.
 */
#include "model_engine/wavenet/SlimmableWavenet.h"

#include "model_engine/factory/BuildScope.h"
#include "model_engine/factory/JsonNumbers.h"
#include "model_engine/factory/ModelFactory.h"
#include "model_engine/wavenet/FiLMSlots.h"
#include "model_engine/wavenet/SliceWeights.h"
#include "model_engine/wavenet/WaveNet.h"
#include "model_engine/wavenet/WaveNetConfig.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>

namespace neural::slimmable_wavenet
{
namespace
{
using nlohmann::json;
using wavenet::film_slots;
using wavenet::FiLMParams;
using wavenet::GatingMode;
using wavenet::LayerArrayParams;
using wavenet::LayerSignalRows;

// Returned rather than thrown, so each call site reads as a throw; every refusal in this file
// carries the same prefix.
std::runtime_error slimmable_error(const std::string& text)
{
    return std::runtime_error("SlimmableWavenet: " + text);
}

// Called in the DSP base initialiser, before the vector is moved into the member; an empty list
// yields 0 here and is refused in the constructor body.
int last_head_size(const std::vector<LayerArrayParams>& arrays)
{
    return arrays.empty() ? 0 : arrays.back().head_size;
}

// Slice calls this for each array just before slicing it, so the throw comes before any of that
// array's weights are read; earlier arrays may already be in the output.
void refuse_unsliceable(const LayerArrayParams& p)
{
    if (p.head_kernel_size != 1)
        throw slimmable_error("head rechannel kernel_size must be 1 (slimming with head "
                              "kernel_size > 1 is not implemented)");
    if (p.groups_input != 1)
        throw slimmable_error("groups_input > 1 not supported");
    if (p.groups_input_mixin != 1)
        throw slimmable_error("groups_input_mixin > 1 not supported");
    if (p.layer1x1.active && p.layer1x1.groups != 1)
        throw slimmable_error("layer1x1 groups > 1 not supported");
    if (p.head1x1.active && p.head1x1.groups != 1)
        throw slimmable_error("head1x1 groups > 1 not supported");
    // A grouped FiLM convolution is block-diagonal; slicing it as a dense block would misplace
    // its weights.
    for (const auto& slot : film_slots)
        if (const FiLMParams& film = p.*slot.settings; film.active && film.groups != 1)
            throw slimmable_error("FiLM groups > 1 not supported");
}

// One layer array's weights at width w, appended to out.
void slice_array(const LayerArrayParams& p,
                 int w,
                 int p_kept,
                 int nh,
                 const float*& cursor,
                 std::vector<float>& out,
                 int& new_bottleneck)
{
    const int c = p.channels;
    const int b = p.bottleneck;
    const int cs = p.condition_size;
    const int ho = p.head1x1.out_channels;
    // With a layer1x1 the bottleneck shrinks in proportion to the width, using integer division
    // and a floor of 1: c 16, b 12, w 5 gives 60 / 16 = 3. Without a layer1x1 it simply becomes w.
    const int nb = p.layer1x1.active ? std::max(1, w * b / c) : w;
    new_bottleneck = nb;

    // Input rechannel, c x input_size with no bias; its kept columns are the preceding array's
    // kept width.
    slice_weight_block(cursor, p.input_size, c, p_kept, w, false, out);
    for (int k = 0; k < p.num_layers(); ++k)
    {
        // Gated or blended layers produce b x 2 rows, so the kept row count is nb x 2.
        const int g = p.gating_modes[static_cast<std::size_t>(k)] == GatingMode::none ? 1 : 2;
        const int taps = p.kernel_sizes[static_cast<std::size_t>(k)];
        // Dilated conv: taps values per weight, with bias, keeping the leading nb x g of its b x g
        // rows and the first w input columns.
        slice_weight_block(cursor, c, b * g, w, nb * g, true, out, taps);
        // Condition mixin keeps all cs condition columns, because slimming never changes the
        // condition width.
        slice_weight_block(cursor, cs, b * g, cs, nb * g, false, out);
        if (p.layer1x1.active)
            slice_weight_block(cursor, b, c, nb, w, true, out);
        if (p.head1x1.active)
            slice_weight_block(cursor, b, ho, nb, ho, true, out);

        // Row counts for each FiLM signal at full and at kept width; only the condition side stays
        // the same in both.
        const LayerSignalRows full{c, b, b * g, cs, ho};
        const LayerSignalRows kept{w, nb, nb * g, cs, ho};
        for (const auto& slot : film_slots)
        {
            const FiLMParams& film = p.*slot.settings;
            if (!film.active || !wavenet::film_signal_exists(p, slot.signal))
                continue;
            // With shift the FiLM block has twice the rows per signal.
            const int s = film.shift ? 2 : 1;
            slice_weight_block(cursor,
                               cs,
                               static_cast<int>(full.of(slot.signal)) * s,
                               cs,
                               static_cast<int>(kept.of(slot.signal)) * s,
                               true,
                               out);
        }
    }
    // Head rechannel reads head1x1's ho outputs when present, else the bottleneck. Its kept
    // outputs are nh, the next array's width, or head_size for the last array.
    const int head_in_full = p.head1x1.active ? ho : b;
    const int head_in_kept = p.head1x1.active ? ho : nb;
    slice_weight_block(cursor, head_in_full, p.head_size, head_in_kept, nh, p.head_bias, out);
}

// Returns an empty list for an element without a "slimmable" object, which the constructor treats
// as an array fixed at full width. Explicit lists come back unchecked; the constructor validates
// them.
std::vector<int> read_allowed_channels(const json& element)
{
    if (!element.is_object() || !element.contains("slimmable") || !element["slimmable"].is_object())
        return {};
    const auto& slimmable = element["slimmable"];
    const auto method = slimmable.value("method", std::string());
    // A missing "method" reads as an empty string and is refused here as well.
    if (method != slice_channels_uniform)
        throw slimmable_error("unsupported slimmable method '" + method + "'");
    if (slimmable.contains("kwargs") && slimmable["kwargs"].contains("allowed_channels"))
    {
        std::vector<int> allowed;
        for (const auto& entry : slimmable["kwargs"]["allowed_channels"])
            allowed.push_back(json_to_int(entry, "SlimmableWavenet: an allowed_channels entry"));
        return allowed;
    }
    // Every width from 1 up: a list as long as the channel count, claimed before it is made.
    const int channels = json_to_int(element.at("channels"), "SlimmableWavenet: \"channels\"");
    // Claims sizeof(int) per width before allocating: channels 64 claims 256 bytes.
    BuildScope::Claim({size_product(channels, sizeof(int)), 0}, "SlimmableWavenet");
    std::vector<int> allowed;
    for (int width = 1; width <= channels; ++width)
        allowed.push_back(width);
    return allowed;
}
} // namespace

SlimmableWavenet::SlimmableWavenet(std::vector<LayerArrayParams> layer_array_params_,
                                   std::vector<std::vector<int>> per_array_allowed_channels_,
                                   int config_in_channels_,
                                   float head_scale_,
                                   bool with_head_,
                                   json condition_dsp_config_,
                                   std::vector<float> weights,
                                   double expected_sample_rate_)
    : DSP(config_in_channels_, last_head_size(layer_array_params_), expected_sample_rate_)
    , layer_array_params(std::move(layer_array_params_))
    , per_array_allowed_channels(std::move(per_array_allowed_channels_))
    , config_in_channels(config_in_channels_)
    , head_scale(head_scale_)
    , with_head(with_head_)
    , condition_dsp_config(std::move(condition_dsp_config_))
    , full_weights(std::move(weights))
{
    // Lists match arrays by index, so the counts must agree before any list is read.
    if (per_array_allowed_channels.size() != layer_array_params.size())
        throw slimmable_error("per_array_allowed_channels size must match number of layer arrays");
    if (layer_array_params.empty())
        throw slimmable_error("at least one layer array must have allowed_channels");
    bool any_list = false;
    for (std::size_t i = 0; i < per_array_allowed_channels.size(); ++i)
    {
        const auto& list = per_array_allowed_channels[i];
        if (list.empty())
            continue;
        any_list = true;
        // A width below 1 would build layers without channels.
        if (*std::min_element(list.begin(), list.end()) < 1)
            throw slimmable_error("allowed_channels entries must be >= 1");
        // greater_equal finds any pair that is not strictly increasing, so duplicates are refused
        // too: {2, 2, 4} fails.
        if (std::adjacent_find(list.begin(), list.end(), std::greater_equal<int>()) != list.end())
            throw slimmable_error("allowed_channels must be sorted ascending");
        // Because the full width is the last entry, ratio 1 (index n - 1) selects the trained
        // model.
        if (list.back() != layer_array_params[i].channels)
            throw slimmable_error(
                "last allowed_channels entry must equal the full channel count for that array");
    }
    if (!any_list)
        throw slimmable_error("at least one layer array must have allowed_channels");
    if (with_head)
        throw slimmable_error("post-stack head is not supported");

    std::vector<int> full_widths;
    for (const auto& array : layer_array_params)
        full_widths.push_back(array.channels);
    // The full-width record goes through the same path as later widths; Slice hands back the full
    // list untouched for these widths.
    auto record = MakeRecord(full_widths);
    // Narrower models are built while this one runs: room for a pending one and one being
    // replaced, each at most as large as the full-width model.
    const StateFootprint full = record->slim_model->state_footprint;
    // The first copy was already claimed by the WaveNet constructor inside MakeRecord, so only two
    // more are claimed here, while state_footprint adds all three.
    BuildScope::Claim({size_product(2, full.fixed_bytes), 0}, "SlimmableWavenet");
    for (int copy = 0; copy < 3; ++copy)
        state_footprint += full;
    // in_use stays null until the first Process; Collect and Active then keep and return current,
    // because previous is still null.
    current = record.get();
    records.push_back(std::move(record));
    published.store(current);
}

SlimmableWavenet::~SlimmableWavenet() = default;

void SlimmableWavenet::Slice(const std::vector<int>& widths,
                             std::vector<float>& weights,
                             std::vector<LayerArrayParams>& arrays) const
{
    if (widths.size() != layer_array_params.size())
        throw slimmable_error("one width per layer array is needed");
    // When every width is full, the list and params are copied as they are and refuse_unsliceable
    // is skipped, so the full-width model builds even for layouts that cannot be sliced.
    bool full = true;
    for (std::size_t l = 0; l < layer_array_params.size(); ++l)
        full = full && widths[l] == layer_array_params[l].channels;
    if (full)
    {
        weights = full_weights;
        arrays = layer_array_params;
        return;
    }

    const float* cursor = full_weights.data();
    weights.clear();
    weights.reserve(full_weights.size());
    arrays.clear();
    for (std::size_t l = 0; l < layer_array_params.size(); ++l)
    {
        const auto& p = layer_array_params[l];
        refuse_unsliceable(p);
        const int w = widths[l];
        // An array's input columns shrink to the preceding array's width; the first keeps its own
        // input_size.
        const int p_kept = l > 0 ? widths[l - 1] : p.input_size;
        // Head rows shrink to the next array's width because WaveNet requires each array's
        // channels to equal the preceding head_size; the last array keeps head_size, which is the
        // model's output count.
        const int nh = l + 1 < layer_array_params.size() ? widths[l + 1] : p.head_size;
        int nb = 0;
        slice_array(p, w, p_kept, nh, cursor, weights, nb);
        arrays.push_back(p);
        auto& slim = arrays.back();
        slim.input_size = p_kept;
        slim.head_size = nh;
        slim.channels = w;
        slim.bottleneck = nb;
    }
    // The trailing float is the one WaveNet reads last with cursor.Next() as head_scale.
    weights.push_back(full_weights.back());
}

std::vector<float> SlimmableWavenet::SlicedWeights(const std::vector<int>& widths) const
{
    std::vector<float> weights;
    std::vector<LayerArrayParams> arrays;
    Slice(widths, weights, arrays);
    return weights;
}

std::unique_ptr<DSP> SlimmableWavenet::BuildSlimModel(const std::vector<int>& widths) const
{
    std::vector<float> weights;
    std::vector<LayerArrayParams> arrays;
    Slice(widths, weights, arrays);

    std::unique_ptr<DSP> condition_dsp;
    // Each slim model gets its own condition DSP, built fresh from the stored JSON.
    if (!condition_dsp_config.is_null())
        condition_dsp = build_model_from_json(condition_dsp_config);
    // Uses the rate last passed to Reset and falls back to the construction-time expected rate.
    const double rate = reset_sample_rate > 0.0 ? reset_sample_rate : expected_sample_rate;
    // No post-stack head and no head config, because the constructor refuses with_head.
    auto model = std::make_unique<wavenet::WaveNet>(config_in_channels,
                                                    arrays,
                                                    head_scale,
                                                    false,
                                                    std::nullopt,
                                                    std::move(weights),
                                                    std::move(condition_dsp),
                                                    rate);
    model->SetPrewarmOnReset(prewarm_on_reset);
    return model;
}

// Builds and sizes the model on the calling thread. It calls Reset once any rate has been given;
// otherwise it calls SetMaxBufferSize, and only when a size exists.
std::unique_ptr<SlimmableWavenet::StagedSlimModel>
SlimmableWavenet::MakeRecord(const std::vector<int>& widths) const
{
    auto record = std::make_unique<StagedSlimModel>();
    record->slim_model = BuildSlimModel(widths);
    record->widths = widths;
    // Sized (and prewarmed) before the audio thread can see it, a Reset for 0 frames included.
    if (has_external_sample_rate)
        record->slim_model->Reset(reset_sample_rate, reset_max_buffer_size);
    else if (max_buffer_size > 0)
        record->slim_model->SetMaxBufferSize(max_buffer_size);
    return record;
}

void SlimmableWavenet::Process(double** input, double** output, int num_frames)
{
    // Announce the record before using it, then make sure it is still the published one: a record
    // that was replaced in between may already be gone.
    StagedSlimModel* record = published.load();
    // The loop ends once in_use names the record that published still holds. Collect reads in_use
    // under the mutex and spares that record, so it cannot be freed while this call runs it.
    for (;;)
    {
        in_use.store(record);
        StagedSlimModel* again = published.load();
        if (again == record)
            break;
        record = again;
    }
    // in_use stays set after returning, so the last record run stays protected until a later
    // Process announces another.
    if (record != nullptr)
        record->slim_model->Process(input, output, num_frames);
}

// Called only under control_mutex. current is the control side's view, and published is the copy
// the audio thread reads.
void SlimmableWavenet::Publish(StagedSlimModel* record)
{
    current = record;
    published.store(record);
}

void SlimmableWavenet::Collect()
{
    // Once in_use shows current, Process can no longer reach previous, so previous is dropped.
    // Example: A running and B published keeps both; after Process announces B, the next Collect
    // frees A.
    StagedSlimModel* running = in_use.load();
    if (previous != nullptr && running == current)
        previous = nullptr;
    std::erase_if(records, [&](const std::unique_ptr<StagedSlimModel>& record) {
        const auto* r = record.get();
        return r != current && r != previous && r != running;
    });
}

SlimmableWavenet::StagedSlimModel* SlimmableWavenet::Active() const
{
    // The published record counts as active once Process has announced it.
    return previous != nullptr && in_use.load() != current ? previous : current;
}

template <typename Visitor>
void SlimmableWavenet::ForEachLiveModel(Visitor&& visit)
{
    // Collect runs first, so a previous that Process has left is gone and only reachable records
    // are visited: the active one, plus current while a change is pending.
    Collect();
    visit(*Active()->slim_model);
    if (previous != nullptr)
        visit(*current->slim_model);
}

std::vector<int> SlimmableWavenet::WidthsFor(double ratio) const
{
    // NaN and out-of-range ratios would index outside the lists.
    if (!(ratio >= 0.0))
        ratio = 0.0;
    ratio = std::min(ratio, 1.0);
    std::vector<int> widths;
    for (std::size_t i = 0; i < layer_array_params.size(); ++i)
    {
        const auto& list = per_array_allowed_channels[i];
        // Arrays without a list always run at full width.
        if (list.empty())
        {
            widths.push_back(layer_array_params[i].channels);
            continue;
        }
        const auto n = static_cast<int>(list.size());
        // Example: n 4 and ratio 0.6 give floor 2.4 = 2, so list[2]; ratio 1 gives 4, clamped to
        // index 3.
        const int index = std::min(n - 1, static_cast<int>(std::floor(ratio * n)));
        widths.push_back(list[static_cast<std::size_t>(index)]);
    }
    return widths;
}

void SlimmableWavenet::SelectWidth(double ratio)
{
    // Computed before taking the lock, since it reads only members that are fixed after
    // construction.
    const auto widths = WidthsFor(ratio);
    std::lock_guard lock(control_mutex);
    Collect();
    if (previous != nullptr && widths == previous->widths)
    {
        // Cancels the pending change: the active model goes on running.
        StagedSlimModel* active = previous;
        previous = nullptr;
        Publish(active);
        // This Collect frees the cancelled record unless Process has already announced it.
        Collect();
        return;
    }
    // Already running, or already pending.
    if (widths == current->widths)
        return;

    // A throw here (a slicing refusal or a build error) comes before anything is stored, so
    // records, current and previous stay as they were.
    auto record = MakeRecord(widths);
    StagedSlimModel* staged = record.get();
    records.push_back(std::move(record));
    // previous keeps the record Process may still be running. If a change is already pending, the
    // pending record is replaced, and Collect frees it unless Process picked it up.
    if (previous == nullptr)
        previous = current;
    Publish(staged);
    Collect();
}

std::vector<double> SlimmableWavenet::WidthRatios() const
{
    // Each list adds the ratios at which WidthsFor steps to its next entry: a list of 4 gives
    // 0.25, 0.5 and 0.75, and lists of 0 or 1 entries add none.
    std::vector<double> ratios;
    for (const auto& list : per_array_allowed_channels)
    {
        const auto n = list.size();
        for (std::size_t i = 1; i < n; ++i)
            ratios.push_back(static_cast<double>(i) / static_cast<double>(n));
    }
    std::sort(ratios.begin(), ratios.end());
    ratios.erase(std::unique(ratios.begin(), ratios.end()), ratios.end());
    return ratios;
}

std::vector<int> SlimmableWavenet::ActiveWidths() const
{
    std::lock_guard lock(control_mutex);
    return Active()->widths;
}

void SlimmableWavenet::Prewarm()
{
    std::lock_guard lock(control_mutex);
    ForEachLiveModel([](DSP& model) { model.Prewarm(); });
}

int SlimmableWavenet::PrewarmSampleCount() const
{
    std::lock_guard lock(control_mutex);
    return Active()->slim_model->PrewarmSampleCount();
}

void SlimmableWavenet::Reset(double sample_rate, int max_buffer_size_)
{
    std::lock_guard lock(control_mutex);
    // Runs before any member is stored, so a throw from it leaves the stored rate and size
    // unchanged.
    RequireStateWithinBudget(max_buffer_size_);
    external_sample_rate = sample_rate;
    has_external_sample_rate = true;
    max_buffer_size = max_buffer_size_;
    // Also read by BuildSlimModel for the rate, and by MakeRecord to reset later models the same
    // way.
    reset_sample_rate = sample_rate;
    reset_max_buffer_size = max_buffer_size_;
    ForEachLiveModel([&](DSP& model) { model.Reset(sample_rate, max_buffer_size_); });
}

void SlimmableWavenet::SetPrewarmOnReset(bool prewarm)
{
    std::lock_guard lock(control_mutex);
    prewarm_on_reset = prewarm;
    ForEachLiveModel([prewarm](DSP& model) { model.SetPrewarmOnReset(prewarm); });
}

void SlimmableWavenet::SetMaxBufferSize(int max_buffer_size_)
{
    std::lock_guard lock(control_mutex);
    RequireStateWithinBudget(max_buffer_size_);
    max_buffer_size = max_buffer_size_;
    // After a Reset, MakeRecord calls Reset with reset_max_buffer_size instead of
    // SetMaxBufferSize, so that size must follow this call too.
    if (has_external_sample_rate)
        reset_max_buffer_size = max_buffer_size_;
    ForEachLiveModel([max_buffer_size_](DSP& model) { model.SetMaxBufferSize(max_buffer_size_); });
}

SlimmableWavenetConfig::SlimmableWavenetConfig(const json& config_, double expected_sample_rate_)
    : config(config_)
    , expected_sample_rate(expected_sample_rate_)
{}

std::unique_ptr<DSP> SlimmableWavenetConfig::Create(std::vector<float> weights,
                                                    double expected_sample_rate_)
{
    // Accepts either a wrapper with a "model" member or the model object itself.
    const json& model_config =
        config.is_object() && config.contains("model") ? config["model"] : config;
    auto parsed = wavenet::parse_wavenet_config(model_config, expected_sample_rate_);

    std::vector<std::vector<int>> allowed;
    // One list per "layers" element, in order, matching layer_array_params by index; the
    // constructor checks that the counts agree.
    for (const auto& element : model_config.at("layers"))
        allowed.push_back(read_allowed_channels(element));

    json condition_dsp_config;
    // A missing or null condition_dsp leaves the json null, which BuildSlimModel takes to mean no
    // condition DSP.
    if (model_config.is_object() && model_config.contains("condition_dsp")
        && !model_config["condition_dsp"].is_null())
        condition_dsp_config = model_config["condition_dsp"];

    return std::make_unique<SlimmableWavenet>(std::move(parsed->layer_array_params),
                                              std::move(allowed),
                                              parsed->in_channels,
                                              parsed->head_scale,
                                              parsed->with_head,
                                              std::move(condition_dsp_config),
                                              std::move(weights),
                                              expected_sample_rate_);
}
} // namespace neural::slimmable_wavenet
