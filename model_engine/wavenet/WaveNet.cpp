/*
 * Builds a WaveNet from layer array parameters and a flat weight list, and runs it block by block.
 * The constructor checks the shapes between arrays, sizes the model from its configuration and
 * compares the weight count before any layer exists. It then passes one WeightCursor through every
 * layer array, the optional post-stack head and finally head_scale. Process converts the input to
 * float, prepares the condition (the input itself or a condition DSP's output), chains the arrays
 * on their array and head outputs, and writes the scaled last head to the output. SetMaxBufferSize
 * sizes every work matrix and must precede Process.
 */
#include "model_engine/wavenet/WaveNet.h"

#include "model_engine/factory/BuildScope.h"
#include "model_engine/layers/WeightCursor.h"
#include "model_engine/wavenet/WaveNetSizing.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

namespace neural::wavenet
{
namespace
{
// Called in the DSP initialiser, so the empty check here runs before the constructor body calls
// back().
int output_channel_count(const std::vector<LayerArrayParams>& arrays,
                         bool with_head,
                         const std::optional<PostStackHeadConfig>& head_config)
{
    if (arrays.empty())
        throw std::runtime_error("WaveNet requires at least one layer array");
    if (with_head && head_config)
        return head_config->out_channels;
    return arrays.back().head_size;
}

std::string text(int value)
{
    return std::to_string(value);
}

// The catch of WeightUnderrun also calls this, so both short-list paths report the same message.
[[noreturn]] void throw_short_weights(std::size_t provided)
{
    throw std::runtime_error("Weight mismatch: provided " + std::to_string(provided)
                             + " weights, but the model expects more.");
}

// needed is 64-bit, and casting provided keeps the comparison signed and wide.
void check_weight_count(std::int64_t needed, std::size_t provided)
{
    if (static_cast<std::int64_t>(provided) < needed)
        throw_short_weights(provided);
    if (static_cast<std::int64_t>(provided) > needed)
        throw std::runtime_error("Weight mismatch: assigned " + std::to_string(needed)
                                 + " weights, but " + std::to_string(provided) + " were provided.");
}

// Shapes the processing presumes but the document format does not force.
void check_array_shapes(const std::vector<LayerArrayParams>& arrays,
                        int in_channels,
                        bool has_condition_dsp)
{
    for (std::size_t j = 0; j < arrays.size(); ++j)
    {
        const auto& array = arrays[j];
        const std::string name = "WaveNet: layer array " + text(static_cast<int>(j));
        // Example: in_channels 1 and a first array with 16 channels mean array 1 needs input_size
        // 16.
        const int expected_input = j == 0 ? in_channels : arrays[j - 1].channels;
        if (array.input_size != expected_input)
            throw std::runtime_error(
                name + " input_size (" + text(array.input_size) + ") must equal "
                + (j == 0 ? "in_channels (" : "the preceding array's channels (")
                + text(expected_input) + ")");
        // Without a condition DSP the raw input serves as the condition, since PrepareCondition
        // copies input_matrix.
        if (!has_condition_dsp && array.condition_size != in_channels)
            throw std::runtime_error(name + " condition_size (" + text(array.condition_size)
                                     + ") must equal in_channels (" + text(in_channels)
                                     + ") without a condition DSP");
        // Each array's head input must take the preceding array's head output.
        if (j > 0 && array.head_channels() != arrays[j - 1].head_size)
            throw std::runtime_error(name + " head channels (" + text(array.head_channels())
                                     + ") must equal head_size of preceding layer ("
                                     + text(arrays[j - 1].head_size) + ")");
    }
}
} // namespace

WaveNet::WaveNet(int in_channels_,
                 const std::vector<LayerArrayParams>& layer_array_params,
                 float head_scale_,
                 bool with_head,
                 std::optional<PostStackHeadConfig> head_config,
                 std::vector<float> weights,
                 std::unique_ptr<DSP> condition_dsp_,
                 double expected_sample_rate_)
    : DSP(in_channels_,
          output_channel_count(layer_array_params, with_head, head_config),
          expected_sample_rate_)
    , condition_dsp(std::move(condition_dsp_))
    , head_scale(head_scale_)
{
    // The condition DSP is fed this model's input channels.
    if (condition_dsp && ConditionChannelCount() != condition_dsp->in_channels)
        throw std::runtime_error("input channels of WaveNet (" + text(in_channels)
                                 + ") don't match input channels of condition DSP ("
                                 + text(condition_dsp->in_channels) + "!\n");

    const int last_head_size = layer_array_params.back().head_size;
    if (with_head)
    {
        if (!head_config)
            throw std::runtime_error(
                "WaveNet: with_head is true but head configuration is missing");
        if (head_config->in_channels != last_head_size)
            throw std::runtime_error("WaveNet head in_channels (" + text(head_config->in_channels)
                                     + ") must match last layer array head_size ("
                                     + text(last_head_size) + ")");
    }
    else if (head_config)
        throw std::runtime_error("WaveNet: head configuration provided but with_head is false");

    for (std::size_t j = 0; j < layer_array_params.size(); ++j)
    {
        const auto& params = layer_array_params[j];
        if (condition_dsp && params.condition_size != condition_dsp->out_channels)
            throw std::runtime_error("condition_size of layer " + text(static_cast<int>(j)) + " ("
                                     + text(params.condition_size)
                                     + ") doesn't match output channels of condition DSP ("
                                     + text(condition_dsp->out_channels) + "!\n");
        // Each array consumes the preceding head output as its channels; SlimmableWavenet shrinks
        // head_size to the next width to keep this.
        if (j > 0 && params.channels != layer_array_params[j - 1].head_size)
            throw std::runtime_error("channels of layer " + text(static_cast<int>(j)) + " ("
                                     + text(params.channels)
                                     + ") doesn't match head_size of preceding layer ("
                                     + text(layer_array_params[j - 1].head_size) + "!\n");
    }
    check_array_shapes(layer_array_params, in_channels, condition_dsp != nullptr);

    // Sized from the configuration before any layer exists: a document asking for more than the
    // budget, or with a weight list of the wrong length, is refused without allocating for it.
    const auto sizing = size_wavenet(in_channels,
                                     layer_array_params,
                                     with_head ? head_config : std::nullopt,
                                     condition_dsp ? condition_dsp->out_channels : 0);
    // Combines the condition DSP's own prewarm count (1 without one) with the arrays' look_back
    // through size_sum.
    const std::int64_t prewarm =
        size_sum(condition_dsp ? condition_dsp->PrewarmSampleCount() : 1, sizing.look_back);
    require_prewarm_within_budget(prewarm, "WaveNet");
    if (sizing.shape_accepted)
        check_weight_count(sizing.weights, weights.size());
    // Only this model's own state is claimed; the condition DSP's footprint is added after the
    // claim, so it counts in the total without being claimed here.
    state_footprint += sizing.state;
    BuildScope::Claim(state_footprint, "WaveNet");
    if (condition_dsp)
        state_footprint += condition_dsp->state_footprint;

    if (with_head)
        post_stack_head = std::make_unique<PostStackHead>(*head_config);
    layer_arrays.reserve(layer_array_params.size());
    for (const auto& params : layer_array_params)
        layer_arrays.emplace_back(params);

    // The count was compared above unless a layer was to refuse the shape; the cursor never reads
    // past the list either way.
    WeightCursor cursor(weights);
    // A layer reading past the list throws WeightUnderrun, which becomes the same short-weights
    // message as the count check.
    try
    {
        for (auto& array : layer_arrays)
            array.SetWeights(cursor);
        if (post_stack_head)
            post_stack_head->SetWeights(cursor);
        // head_scale comes from the weight list and replaces the constructor argument.
        head_scale = cursor.Next();
    }
    catch (const WeightUnderrun&)
    {
        throw_short_weights(weights.size());
    }
    // Catches a surplus left after all layers have read, as happens when the count was not
    // compared above.
    check_weight_count(static_cast<std::int64_t>(cursor.Used()), weights.size());

    // Within the budget, so it fits an int.
    prewarm_sample_count = static_cast<int>(prewarm);
}

WaveNet::~WaveNet() = default;

template <typename Visitor>
void WaveNet::ForEachConv1D(Visitor&& visit)
{
    for (auto& array : layer_arrays)
        array.ForEachConv1D(visit);
    if (post_stack_head)
        for (auto& conv : post_stack_head->Convs())
            visit(conv);
}

// Without a condition DSP, the first prewarm snapshots every Conv1D history and later calls
// restore it instead of running again. With a condition DSP the cache is skipped, because that
// DSP's own state is not in those snapshots.
void WaveNet::Prewarm()
{
    if (!condition_dsp)
    {
        // A single Conv1D without a snapshot forces a full prewarm.
        bool all_saved = true;
        ForEachConv1D(
            [&all_saved](Conv1D& conv) { all_saved = all_saved && conv.HasHistorySnapshot(); });
        if (all_saved)
        {
            ForEachConv1D([](Conv1D& conv) { conv.RestoreHistorySnapshot(); });
            return;
        }
    }
    DSP::Prewarm();
    if (!condition_dsp)
        ForEachConv1D([](Conv1D& conv) { conv.TakeHistorySnapshot(); });
}

// Transposes channel-major double buffers into the float input matrix, column t being frame t.
int WaveNet::FillInputMatrix(double** input, int num_frames)
{
    for (int t = 0; t < num_frames; ++t)
        for (int c = 0; c < in_channels; ++c)
            input_matrix(c, t) = static_cast<float>(input[c][t]);
    return in_channels;
}

void WaveNet::PrepareCondition(int num_frames)
{
    if (!condition_dsp)
    {
        condition_matrix.leftCols(num_frames) = input_matrix.leftCols(num_frames);
        return;
    }
    // The double buffers and their pointer arrays come from SetMaxBufferSize; here they are only
    // filled.
    const int channels_in = ConditionChannelCount();
    for (int c = 0; c < channels_in; ++c)
        for (int t = 0; t < num_frames; ++t)
            condition_inputs[static_cast<std::size_t>(c)][static_cast<std::size_t>(t)] =
                input_matrix(c, t);
    condition_dsp->Process(
        condition_input_pointers.data(), condition_output_pointers.data(), num_frames);
    for (int t = 0; t < num_frames; ++t)
        for (int c = 0; c < condition_dsp->out_channels; ++c)
            condition_matrix(c, t) = static_cast<float>(
                condition_outputs[static_cast<std::size_t>(c)][static_cast<std::size_t>(t)]);
}

int WaveNet::ConditionChannelCount() const
{
    return in_channels;
}

void WaveNet::Process(double** input, double** output, int num_frames)
{
    // Zero or negative frame counts write nothing to output.
    if (num_frames <= 0)
        return;
    // Blocks larger than max_buffer_size go through oversized_blocks, which calls back into
    // Process.
    if (num_frames > max_buffer_size)
    {
        oversized_blocks.Run(
            *this, input, output, num_frames, [this](double** in, double** out, int n) {
                Process(in, out, n);
            });
        return;
    }
    const int n = num_frames;
    FillInputMatrix(input, n);
    PrepareCondition(n);

    // The first array gets a null head input; each later one gets the preceding array's output and
    // head output.
    const Eigen::MatrixXf* array_input = &input_matrix;
    const Eigen::MatrixXf* head_input = nullptr;
    for (auto& array : layer_arrays)
    {
        array.Process(array_input->leftCols(n), condition_matrix.leftCols(n), head_input, n);
        array_input = &array.GetArrayOutput();
        head_input = &array.GetHeadOutput();
    }

    const Eigen::MatrixXf* result = head_input;
    if (post_stack_head)
    {
        // With a post-stack head, head_scale is applied to its input; without one, it is applied
        // when writing the output.
        head_work.leftCols(n) = head_scale * head_input->leftCols(n);
        result = &post_stack_head->Process(head_work, n);
        for (int c = 0; c < out_channels; ++c)
            for (int t = 0; t < n; ++t)
                output[c][t] = static_cast<double>((*result)(c, t));
        return;
    }
    for (int c = 0; c < out_channels; ++c)
        for (int t = 0; t < n; ++t)
            output[c][t] = static_cast<double>(head_scale * (*result)(c, t));
}

int WaveNet::PrewarmSampleCount() const
{
    return prewarm_sample_count;
}

void WaveNet::SetPrewarmOnReset(bool prewarm)
{
    prewarm_on_reset = prewarm;
    if (condition_dsp)
        condition_dsp->SetPrewarmOnReset(prewarm);
}

void WaveNet::SetMaxBufferSize(int max_buffer_size_)
{
    RequireStateWithinBudget(max_buffer_size_);
    max_buffer_size = max_buffer_size_;
    oversized_blocks.Prepare(*this);
    // A negative size is clamped to 0 for the matrices, while max_buffer_size keeps the value
    // given.
    const int max = std::max(max_buffer_size_, 0);
    input_matrix.resize(ConditionChannelCount(), max);
    if (condition_dsp)
    {
        condition_dsp->SetMaxBufferSize(max);
        condition_matrix.resize(condition_dsp->out_channels, max);
        condition_inputs.resize(static_cast<std::size_t>(ConditionChannelCount()));
        condition_outputs.resize(static_cast<std::size_t>(condition_dsp->out_channels));
        // The pointers are rebuilt after resizing, because resize may move the buffers they point
        // into.
        condition_input_pointers.clear();
        condition_output_pointers.clear();
        for (auto& buffer : condition_inputs)
        {
            buffer.resize(static_cast<std::size_t>(max), 0.0);
            condition_input_pointers.push_back(buffer.data());
        }
        for (auto& buffer : condition_outputs)
        {
            buffer.resize(static_cast<std::size_t>(max), 0.0);
            condition_output_pointers.push_back(buffer.data());
        }
    }
    else
        condition_matrix.resize(in_channels, max);

    // Every array and the post-stack head are sized with the same clamped frame count.
    for (auto& array : layer_arrays)
        array.SetMaxBufferSize(max);
    if (post_stack_head)
    {
        post_stack_head->SetMaxBufferSize(max);
        head_work.resize(post_stack_head->InChannels(), max);
    }
}
} // namespace neural::wavenet
