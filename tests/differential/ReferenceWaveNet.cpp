/*
 * Evaluates a WaveNet one frame at a time. Each frame first gets a condition vector: the
 * conditioning model's output, or else the input itself. The frame then runs through the layer
 * arrays. Each array has a rechannel 1x1, a stack of layers and a head convolution. In each layer
 * a dilated convolution plus a condition mixin is activated or gated and added back to the signal
 * through an optional 1x1. The activated rows also feed a head sum. Each array's head output seeds
 * the next array's head sum. The last is scaled and passed through the optional post-head stack.
 * Optional modulation stages scale, and may shift, signals at fixed slots from the condition
 * vector.
 */
#include "tests/differential/ReferenceWaveNet.h"

#include <algorithm>
#include <climits>

namespace differential::reference
{
namespace
{
// Gated and blended layers need twice the rows: the top half is activated, the bottom half is the
// gate.
int gating_factor(Gating gating)
{
    return gating == Gating::none ? 1 : 2;
}

/** Rows of the signal a modulation stage in slot scales: the layer input (channels), the
    convolution, mixin or pre-activation sum (bottleneck x gating factor), the condition, the
    activation (bottleneck), the 1x1 layer's output (channels) or the head 1x1's. */
int film_channels(FilmSlot slot, const LayerArraySpec& array, Gating gating)
{
    switch (slot)
    {
    case conv_pre:
    case layer1x1_post:
        return array.channels;
    case input_mixin_pre:
        return array.condition_size;
    case activation_post:
        return array.bottleneck;
    case head1x1_post:
        return array.head1x1_out_channels;
    default:
        return array.bottleneck * gating_factor(gating);
    }
}
} // namespace

template <typename T>
void WaveNet<T>::Film::Apply(T* values, const T* condition_values, std::vector<T>& work) const
{
    // The condition passes through a 1x1 into work: the first channels rows are scales, the next
    // channels rows are shifts. With 3 channels and a shift, row 1 becomes value * work[1] +
    // work[4].
    work.resize(static_cast<std::size_t>(conv.out));
    conv.Apply(condition_values, work.data());
    for (int r = 0; r < channels; ++r)
    {
        values[r] = shift ? values[r] * work[static_cast<std::size_t>(r)]
                                + work[static_cast<std::size_t>(channels + r)]
                          : values[r] * work[static_cast<std::size_t>(r)];
        track(values[r]);
    }
}

// An empty shell for Narrowed to fill; it reads no weights.
template <typename T>
WaveNet<T>::WaveNet(int inputs, int outputs, double rate)
    : Model<T>(inputs, outputs, rate)
{}

// The outputs are the post-head's when there is one, else the last array's head size.
template <typename T>
WaveNet<T>::WaveNet(const WaveNetSpec& spec,
                    WeightStream& weights,
                    std::unique_ptr<Model<T>> condition_model,
                    double rate)
    : WaveNet(
        spec.in_channels, spec.head ? spec.head->out_channels : spec.arrays.back().head_size, rate)
{
    // Without a conditioning model the input itself is the condition, so condition_size is
    // in_channels.
    condition = std::move(condition_model);
    condition_size = condition ? condition->out_channels : spec.in_channels;
    // Weights are read per array as rechannel, then per layer conv, mixin, optional 1x1, optional
    // head 1x1 and active modulation stages in slot order, then the array head. After all arrays
    // come the post-head convolutions and last the scale; the stream must hold them in this order.
    for (const LayerArraySpec& array_spec : spec.arrays)
    {
        LayerArray array;
        array.spec = array_spec;
        const int channels = array_spec.channels;
        const int bottleneck = array_spec.bottleneck;
        array.rechannel.Read(weights, array_spec.input_size, channels, 1, false);
        for (std::size_t k = 0; k < array_spec.dilations.size(); ++k)
        {
            Layer layer;
            layer.gating = array_spec.gating[k];
            layer.activation = array_spec.activations[k];
            layer.secondary = array_spec.secondary_activations[k];
            layer.bottleneck = bottleneck;
            // The dilated convolution and the mixin both produce the gated row count, so their
            // outputs can be summed row by row.
            const int gated_rows = bottleneck * gating_factor(layer.gating);
            layer.conv.Read(weights,
                            channels,
                            gated_rows,
                            array_spec.kernel_sizes[k],
                            array_spec.dilations[k],
                            array_spec.groups_input,
                            true);
            layer.mixin.Read(weights,
                             array_spec.condition_size,
                             gated_rows,
                             array_spec.groups_input_mixin,
                             false);
            if (array_spec.layer1x1_active)
                layer.layer1x1.emplace().Read(
                    weights, bottleneck, channels, array_spec.layer1x1_groups, true);
            if (array_spec.head1x1_active)
                layer.head1x1.emplace().Read(weights,
                                             bottleneck,
                                             array_spec.head1x1_out_channels,
                                             array_spec.head1x1_groups,
                                             true);
            for (int slot = 0; slot < film_slot_count; ++slot)
            {
                const FilmSpec& film_spec = array_spec.films[static_cast<std::size_t>(slot)];
                if (!film_spec.active)
                    continue;
                Film& film = layer.films[static_cast<std::size_t>(slot)].emplace();
                film.channels =
                    film_channels(static_cast<FilmSlot>(slot), array_spec, layer.gating);
                film.shift = film_spec.shift;
                // With a shift the stage's 1x1 produces twice its channel count, scales first and
                // then shifts.
                film.conv.Read(weights,
                               array_spec.condition_size,
                               film.channels * (film.shift ? 2 : 1),
                               film_spec.groups,
                               true);
            }
            array.layers.push_back(std::move(layer));
        }
        array.head.Read(weights,
                        array_spec.HeadChannels(),
                        array_spec.head_size,
                        array_spec.head_kernel_size,
                        array_spec.head_dilation,
                        1,
                        array_spec.head_bias);
        arrays.push_back(std::move(array));
    }
    post_head_spec = spec.head;
    if (spec.head)
    {
        int channels_in = spec.head->in_channels;
        // Each post-head convolution but the last outputs head channels. Kernel sizes 3 and 1 give
        // in -> channels with kernel 3, then channels -> out with kernel 1, all with dilation 1.
        for (std::size_t k = 0; k < spec.head->kernel_sizes.size(); ++k)
        {
            const bool last = k + 1 == spec.head->kernel_sizes.size();
            const int channels_out = last ? spec.head->out_channels : spec.head->channels;
            post_head.emplace_back().Read(
                weights, channels_in, channels_out, spec.head->kernel_sizes[k], 1, 1, true);
            channels_in = channels_out;
        }
    }
    head_scale = T(weights.Scale());
}

template <typename T>
std::unique_ptr<WaveNet<T>> WaveNet<T>::Narrowed(const std::vector<int>& widths,
                                                 std::unique_ptr<Model<T>> condition_model) const
{
    // The copy gets the condition model passed in, plus this model's scale and condition size.
    std::unique_ptr<WaveNet> cut(
        new WaveNet(this->in_channels, this->out_channels, this->expected_sample_rate));
    cut->condition = std::move(condition_model);
    cut->condition_size = condition_size;
    cut->head_scale = head_scale;
    for (std::size_t l = 0; l < arrays.size(); ++l)
    {
        const LayerArray& full = arrays[l];
        const int c = full.spec.channels;
        const int b = full.spec.bottleneck;
        const int w = widths[l];
        // With a 1x1 layer the bottleneck keeps its share of the channels (at least 1);
        // without one it is the channel count.
        const int nb = full.spec.layer1x1_active ? std::max(1, w * b / c) : w;
        // Each array takes the previous array's chosen width as input, and its head writes the
        // next array's width; the first and last arrays keep their outer sizes.
        const int kept_inputs = l > 0 ? widths[l - 1] : full.spec.input_size;
        const int kept_head = l + 1 < arrays.size() ? widths[l + 1] : full.spec.head_size;
        const int cs = full.spec.condition_size;

        LayerArray array;
        array.spec = full.spec;
        array.spec.input_size = kept_inputs;
        array.spec.head_size = kept_head;
        array.spec.channels = w;
        array.spec.bottleneck = nb;
        array.rechannel = full.rechannel.Leading(w, kept_inputs);
        for (const Layer& layer : full.layers)
        {
            const int g = gating_factor(layer.gating);
            // The copy keeps the layer's gating and activations; only the blocks are cut to the
            // new sizes.
            Layer slim = layer;
            slim.bottleneck = nb;
            slim.conv = layer.conv.Leading(nb * g, w);
            slim.mixin = layer.mixin.Leading(nb * g, cs);
            if (layer.layer1x1)
                slim.layer1x1 = layer.layer1x1->Leading(w, nb);
            // The head 1x1 keeps all its outputs, which feed the array head, and drops the inputs
            // past the new bottleneck.
            if (layer.head1x1)
                slim.head1x1 = layer.head1x1->Leading(layer.head1x1->out, nb);
            for (int slot = 0; slot < film_slot_count; ++slot)
            {
                auto& film = slim.films[static_cast<std::size_t>(slot)];
                if (!film)
                    continue;
                const int s = film->shift ? 2 : 1;
                // Each stage keeps the leading rows of the signal it scales.
                const int kept =
                    film_channels(static_cast<FilmSlot>(slot), array.spec, slim.gating);
                film->channels = kept;
                film->conv = film->conv.Leading(kept * s, cs);
            }
            array.layers.push_back(std::move(slim));
        }
        // Without head 1x1s the head sum is bottleneck rows, so the head keeps nb inputs.
        array.head = full.head.Leading(kept_head, full.spec.head1x1_active ? full.head.in : nb);
        cut->arrays.push_back(std::move(array));
    }
    return cut;
}

template <typename T>
const typename WaveNet<T>::Film* WaveNet<T>::FilmAt(const Layer& layer, FilmSlot slot) const
{
    const auto& film = layer.films[static_cast<std::size_t>(slot)];
    return film ? &*film : nullptr;
}

template <typename T>
void WaveNet<T>::StepLayer(
    Layer& layer, const T* input, const T* condition_values, T* output, T* head_out)
{
    // The convolution's own sizes give the layer's channels and gated rows, so a narrowed layer
    // needs no other bookkeeping.
    const int channels = layer.conv.in;
    const int gated_rows = layer.conv.out;
    const int bottleneck = layer.bottleneck;
    // Modulating a copy leaves input intact for the residual copy below.
    conv_input.assign(input, input + channels);
    if (const Film* film = FilmAt(layer, conv_pre))
        film->Apply(conv_input.data(), condition_values, film_work);
    gated.resize(static_cast<std::size_t>(gated_rows));
    layer.conv.Step(conv_input.data(), gated.data());
    if (const Film* film = FilmAt(layer, conv_post))
        film->Apply(gated.data(), condition_values, film_work);

    // The mixin works on its own copy, so modulating it does not change the condition frame that
    // later stages read.
    mixin_input.assign(condition_values, condition_values + condition_size);
    if (const Film* film = FilmAt(layer, input_mixin_pre))
        film->Apply(mixin_input.data(), condition_values, film_work);
    mixed.resize(static_cast<std::size_t>(gated_rows));
    layer.mixin.Apply(mixin_input.data(), mixed.data());
    if (const Film* film = FilmAt(layer, input_mixin_post))
        film->Apply(mixed.data(), condition_values, film_work);
    for (int r = 0; r < gated_rows; ++r)
        gated[static_cast<std::size_t>(r)] += mixed[static_cast<std::size_t>(r)];
    if (const Film* film = FilmAt(layer, activation_pre))
        film->Apply(gated.data(), condition_values, film_work);

    // The top half of the sum is activated; a gated or blended layer's bottom half is its gate.
    activated.resize(static_cast<std::size_t>(bottleneck));
    for (int r = 0; r < bottleneck; ++r)
    {
        const T top = gated[static_cast<std::size_t>(r)];
        const T bottom =
            layer.gating == Gating::none ? T(0) : gated[static_cast<std::size_t>(bottleneck + r)];
        T& value = activated[static_cast<std::size_t>(r)];
        switch (layer.gating)
        {
        case Gating::none:
            value = layer.activation(top, r);
            break;
        case Gating::gated:
            value = layer.activation(top, r) * layer.secondary(bottom, r);
            break;
        case Gating::blended:
        {
            // The gate blends the activated value with the raw one.
            const T gate = layer.secondary(bottom, r);
            // Blended example: a gate of 0.25, an activated value of 0.8 and a raw top of 2 give
            // 0.25 * 0.8 + 0.75 * 2 = 1.7.
            value = gate * layer.activation(top, r) + (T(1) - gate) * top;
            break;
        }
        }
        track(value);
    }
    if (const Film* film = FilmAt(layer, activation_post))
        film->Apply(activated.data(), condition_values, film_work);

    // The output starts as the unmodulated input, so without a 1x1 layer the signal passes through
    // unchanged.
    std::copy(input, input + channels, output);
    if (layer.layer1x1)
    {
        residual.resize(static_cast<std::size_t>(channels));
        layer.layer1x1->Apply(activated.data(), residual.data());
        if (const Film* film = FilmAt(layer, layer1x1_post))
            film->Apply(residual.data(), condition_values, film_work);
        for (int r = 0; r < channels; ++r)
        {
            output[r] += residual[static_cast<std::size_t>(r)];
            track(output[r]);
        }
    }
    // The head contribution is the head 1x1 output, or else the activated rows themselves, added
    // into head_out. head_out must then have at least bottleneck rows.
    if (layer.head1x1)
    {
        head_part.resize(static_cast<std::size_t>(layer.head1x1->out));
        layer.head1x1->Apply(activated.data(), head_part.data());
        if (const Film* film = FilmAt(layer, head1x1_post))
            film->Apply(head_part.data(), condition_values, film_work);
        for (int r = 0; r < layer.head1x1->out; ++r)
            track(head_out[r] += head_part[static_cast<std::size_t>(r)]);
    }
    else
        for (int r = 0; r < bottleneck; ++r)
            track(head_out[r] += activated[static_cast<std::size_t>(r)]);
}

template <typename T>
void WaveNet<T>::Step(const T* input, T* output)
{
    // The conditioning model is stepped once every frame, before the arrays, on the same input
    // frame.
    condition_frame.resize(static_cast<std::size_t>(condition_size));
    if (condition)
        condition->Step(input, condition_frame.data());
    else
        std::copy(input, input + condition_size, condition_frame.begin());

    signal.assign(input, input + this->in_channels);
    head_in.assign(static_cast<std::size_t>(arrays.front().spec.HeadChannels()), T(0));
    for (LayerArray& array : arrays)
    {
        // The head sum starts from the previous array's head output (zeros for the first).
        head_sum = head_in;
        // rechannel writes into next_signal. Each layer then reads next_signal and writes signal,
        // and the swap leaves the newest output in next_signal.
        next_signal.resize(static_cast<std::size_t>(array.spec.channels));
        array.rechannel.Apply(signal.data(), next_signal.data());
        for (Layer& layer : array.layers)
        {
            signal.resize(next_signal.size());
            StepLayer(
                layer, next_signal.data(), condition_frame.data(), signal.data(), head_sum.data());
            std::swap(signal, next_signal);
        }
        // signal becomes this array's output, the next array's rechannel input.
        signal = next_signal;
        head_in.resize(static_cast<std::size_t>(array.spec.head_size));
        // The array head is a dilated convolution whose history SetMaxBufferSize clears; it turns
        // the head sum into head_size values.
        array.head.Step(head_sum.data(), head_in.data());
    }

    // Scaling follows the last array head and comes before the post-head stack.
    for (T& value : head_in)
        track(value *= head_scale);
    for (DilatedConv<T>& conv : post_head)
    {
        // Each post-head convolution first applies the head activation to its inputs in place.
        for (int r = 0; r < conv.in; ++r)
            head_in[static_cast<std::size_t>(r)] =
                post_head_spec->activation(head_in[static_cast<std::size_t>(r)], r);
        next_signal.resize(static_cast<std::size_t>(conv.out));
        conv.Step(head_in.data(), next_signal.data());
        head_in = next_signal;
    }
    std::copy(head_in.begin(), head_in.end(), output);
}

template <typename T>
int WaveNet<T>::PrewarmSampleCount() const
{
    // The count starts from the conditioning model's count, or 1 without one, and each convolution
    // adds (kernel - 1) x dilation. Kernel 3 at dilations 1, 2 and 4 with a kernel-1 head gives 1
    // + 2 + 4 + 8 + 0 = 15.
    long count = condition ? condition->PrewarmSampleCount() : 1;
    for (const LayerArray& array : arrays)
    {
        for (const Layer& layer : array.layers)
            count += static_cast<long>(layer.conv.kernel_size - 1) * layer.conv.dilation;
        count += static_cast<long>(array.head.kernel_size - 1) * array.head.dilation;
    }
    for (const DilatedConv<T>& conv : post_head)
        count += conv.kernel_size - 1;
    return static_cast<int>(std::min<long>(count, INT_MAX));
}

template <typename T>
void WaveNet<T>::SetMaxBufferSize(int max_block)
{
    Model<T>::SetMaxBufferSize(max_block);
    // Sizing clears every convolution's history; the conditioning model is sized, not reset.
    if (condition)
        condition->SetMaxBufferSize(max_block);
    for (LayerArray& array : arrays)
    {
        for (Layer& layer : array.layers)
            layer.conv.Clear();
        array.head.Clear();
    }
    for (DilatedConv<T>& conv : post_head)
        conv.Clear();
}

template <typename T>
void WaveNet<T>::SetPrewarmOnReset(bool prewarm)
{
    Model<T>::SetPrewarmOnReset(prewarm);
    if (condition)
        condition->SetPrewarmOnReset(prewarm);
}

template <typename T>
bool WaveNet<T>::DefinesNonFiniteInput() const
{
    // Only a conditioning model can make results for non-finite input undefined.
    return !condition || condition->DefinesNonFiniteInput();
}

template class WaveNet<float>;
template class WaveNet<double>;
} // namespace differential::reference
