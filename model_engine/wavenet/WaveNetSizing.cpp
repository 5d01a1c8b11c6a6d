#include "model_engine/wavenet/WaveNetSizing.h"

#include "model_engine/wavenet/FiLMSlots.h"
#include "model_engine/wavenet/LayerArray.h"
#include "model_engine/wavenet/WaveNetLayer.h"

namespace neural::wavenet
{
namespace
{
// A PReLU the layer's activation factory refuses: no slope, or a count other than 1 or channels.
bool refuses_slopes(const activations::ActivationConfig& config, std::int64_t channels)
{
    if (config.type != activations::ActivationType::PReLU || !config.negative_slopes)
        return false;
    const auto count = static_cast<std::int64_t>(config.negative_slopes->size());
    return count == 0 || (count != 1 && count != channels);
}

void size_layer(LayerSizing& sizing, const LayerArrayParams& p, std::size_t k)
{
    const std::int64_t b = p.bottleneck;
    const std::int64_t c = p.channels;
    const std::int64_t s = p.condition_size;
    const std::int64_t h1 = p.head1x1.out_channels;
    const bool split = p.gating_modes[k] != GatingMode::none;
    const std::int64_t gb = size_product(b, split ? 2 : 1);

    // The rules a layer checks while it is built (see Layer).
    if ((!p.layer1x1.active && b != c) || (p.gating_modes[k] == GatingMode::gated && b < 1)
        || refuses_slopes(p.activation_configs[k], b)
        || (split && refuses_slopes(p.secondary_activation_configs[k], b)))
        sizing.shape_accepted = false;

    sizing.AddConv1D(c, gb, p.kernel_sizes[k], true, p.dilations[k], p.groups_input);
    sizing.AddConv1x1(s, gb, false, p.groups_input_mixin);
    if (p.layer1x1.active)
        sizing.AddConv1x1(b, c, true, p.layer1x1.groups);
    if (p.head1x1.active)
        sizing.AddConv1x1(b, h1, true, p.head1x1.groups);

    // Each active FiLM: a 1x1 map of the condition to a scale (and shift) of its signal's rows,
    // and an output of those rows.
    const LayerSignalRows rows{c, b, gb, s, h1};
    for (const auto& slot : film_slots)
        if (const FiLMParams& film = p.*slot.settings; film.active)
        {
            // A layer refuses a FiLM of an output it does not have.
            if (!film_signal_exists(p, slot.signal))
                sizing.shape_accepted = false;
            const std::int64_t modulated = rows.of(slot.signal);
            sizing.AddConv1x1(s, size_product(modulated, film.shift ? 2 : 1), true, film.groups);
            sizing.AddRows(modulated);
        }

    // z and the layer output; the gated and blended activations keep the two halves of z apart.
    sizing.AddRows(size_sum(gb, c));
    if (split)
        sizing.AddRows(size_product(2, b));
    // The layer object, its record and its activations.
    sizing.AddBytes(sizeof(Layer) + sizeof(LayerParams) + 512);
}
} // namespace

LayerSizing size_wavenet(int in_channels,
                         const std::vector<LayerArrayParams>& arrays,
                         const std::optional<PostStackHeadConfig>& head,
                         int condition_channels)
{
    LayerSizing sizing;
    for (const auto& p : arrays)
    {
        sizing.AddBytes(sizeof(LayerArray));
        sizing.AddConv1x1(p.input_size, p.channels, false, 1);
        // Every per-layer list has one entry per dilation (checked by LayerArrayParams).
        for (std::size_t k = 0; k < p.dilations.size(); ++k)
            size_layer(sizing, p, k);
        const int h = p.head_channels();
        sizing.AddConv1D(h, p.head_size, p.head_kernel_size, p.head_bias, p.head_dilation, 1);
        sizing.AddRows(h);
    }
    if (head)
    {
        // The post-stack head's activation factory refuses a PReLU without a slope.
        const auto& slopes = head->activation.negative_slopes;
        if (head->activation.type == activations::ActivationType::PReLU && slopes
            && slopes->empty())
            sizing.shape_accepted = false;
        std::int64_t channels_in = head->in_channels;
        for (std::size_t k = 0; k < head->kernel_sizes.size(); ++k)
        {
            const bool last = k + 1 == head->kernel_sizes.size();
            const std::int64_t channels_out = last ? head->out_channels : head->channels;
            sizing.AddConv1D(channels_in, channels_out, head->kernel_sizes[k], true, 1, 1);
            channels_in = channels_out;
        }
        sizing.AddRows(head->in_channels);
    }
    sizing.AddWeights(1);

    // The input and condition matrices; with a conditioning model also its input and output
    // channels in doubles (two floats' worth a sample) and their pointers.
    const std::int64_t condition_rows = condition_channels > 0 ? condition_channels : in_channels;
    sizing.AddRows(size_sum(in_channels, condition_rows));
    if (condition_channels > 0)
    {
        const std::int64_t channels = size_sum(in_channels, condition_channels);
        sizing.AddRows(size_product(2, channels));
        sizing.AddFloats(size_product(2, channels));
    }
    return sizing;
}
} // namespace neural::wavenet
