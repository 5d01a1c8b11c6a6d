/*
 * Builds and runs one WaveNet layer: the constructor takes the layer's entries from LayerParams,
 * rejects inconsistent options, and creates the optional 1x1 maps, the gating or blending
 * activation and one FiLM per active slot. SetWeights must read in the flat stream's fixed order,
 * and SetMaxBufferSize must size the buffers before any Process. Process sends the input and
 * condition through the convolution and the mixin into z, activates z, then forms the residual
 * output and the head output. Two flags fixed at construction, mixin_in_conv and
 * residual_in_layer1x1, decide whether z and the layer output are matrices of their own or the
 * convolution's and layer1x1's outputs; Z() and GetLayerOutput follow them.
 */
#include "model_engine/wavenet/WaveNetLayer.h"

#include "model_engine/activations/ActivationFactory.h"
#include "model_engine/layers/FrameBlocks.h"

#include <stdexcept>
#include <string>

namespace neural::wavenet
{
// Takes entry index from each of the array's per-layer lists without a range check, so index must
// be below every list's size.
LayerParams::LayerParams(const LayerArrayParams& array_, int index)
    : array(array_)
    , kernel_size(array_.kernel_sizes[static_cast<std::size_t>(index)])
    , dilation(array_.dilations[static_cast<std::size_t>(index)])
    , activation_config(array_.activation_configs[static_cast<std::size_t>(index)])
    , gating_mode(array_.gating_modes[static_cast<std::size_t>(index)])
    , secondary_activation_config(
          array_.secondary_activation_configs[static_cast<std::size_t>(index)])
{}

namespace
{
// Gated and blended activations use two halves of z, so the convolution and the mixin produce
// twice the bottleneck; for example, B = 8 gated gives 16 rows.
int gating_factor(GatingMode mode)
{
    return mode == GatingMode::none ? 1 : 2;
}
} // namespace

Layer::Layer(const LayerParams& p)
    : conv(p.array.channels,
           p.array.bottleneck * gating_factor(p.gating_mode),
           p.kernel_size,
           true,
           p.dilation,
           p.array.groups_input)
    , input_mixin(p.array.condition_size,
                  p.array.bottleneck * gating_factor(p.gating_mode),
                  false,
                  p.array.groups_input_mixin)
    , gating_mode(p.gating_mode)
    , bottleneck(p.array.bottleneck)
    , channels(p.array.channels)
{
    const LayerArrayParams& a = p.array;
    const int b = a.bottleneck;
    const int gb = b * gating_factor(p.gating_mode);
    // The activation is made for B channels, which matters for per-channel parameters such as
    // PReLU slopes; a null result means the factory refused the config.
    activation = activations::make_activation(p.activation_config, b);
    if (!activation)
        throw std::invalid_argument("Layer: unsupported activation");

    if (a.layer1x1.active)
        layer1x1 = std::make_unique<Conv1x1>(b, a.channels, true, a.layer1x1.groups);
    else
    {
        if (b != a.channels)
            throw std::invalid_argument("When layer1x1.active is false, bottleneck ("
                                        + std::to_string(b) + ") must equal channels ("
                                        + std::to_string(a.channels) + ")");
        if (a.layer1x1_post_film.active)
            throw std::invalid_argument(
                "layer1x1_post_film cannot be active when layer1x1 is not active");
    }

    if (a.head1x1.active)
        head1x1 = std::make_unique<Conv1x1>(b, a.head1x1.out_channels, true, a.head1x1.groups);
    else if (a.head1x1_post_film.active)
        throw std::invalid_argument("Do not use post-head 1x1 FiLM if there is no head 1x1");

    head_output_is_z = !head1x1 && gating_mode == GatingMode::none;
    // Sums the products can make themselves: the input mixin's into the convolution's (unless a
    // FiLM sits between either product and the sum, or the mixin is a per-channel scale), and the
    // residual into the 1x1's (unless a FiLM modulates the 1x1's output first).
    mixin_in_conv = !a.conv_post_film.active && !a.input_mixin_post_film.active
                    && input_mixin.DenseWeights() != nullptr;
    residual_in_layer1x1 = layer1x1 && !a.layer1x1_post_film.active;

    // The primary activation is shared with the gating or blending object, which pairs it with a
    // secondary activation built from the layer's secondary config.
    if (gating_mode == GatingMode::blended)
        blending = std::make_unique<BlendingActivation>(
            activation, activations::make_activation(p.secondary_activation_config, b), b);
    else if (gating_mode == GatingMode::gated)
    {
        if (b < 1)
            throw std::invalid_argument(
                "GatingActivation: number of input channels must be positive");
        gating = std::make_unique<GatingActivation>(
            activation, activations::make_activation(p.secondary_activation_config, b), b);
    }

    // Each FiLM is sized to the rows of the signal it modulates: one on z gets gB rows, while one
    // on the head output gets head1x1's out_channels.
    const LayerSignalRows rows{a.channels, b, gb, a.condition_size, a.head1x1.out_channels};
    // a.*slot.settings reads the slot's FiLMParams member of the array; inactive slots leave their
    // entry null, which is how Film() reports them.
    for (const auto& slot : film_slots)
        if (const FiLMParams& settings = a.*slot.settings; settings.active)
            films[film_index(slot.slot)] = std::make_unique<FiLM>(
                a.condition_size, static_cast<int>(rows.of(slot.signal)), settings);
}

// This order (conv, mixin, layer1x1, head1x1, then FiLMs in film_slots order) must match the
// weight stream and the order the sizing code counts.
void Layer::SetWeights(WeightCursor& weights)
{
    conv.SetWeights(weights);
    input_mixin.SetWeights(weights);
    if (layer1x1)
        layer1x1->SetWeights(weights);
    if (head1x1)
        head1x1->SetWeights(weights);
    for (const auto& slot : film_slots)
        if (FiLM* film = Film(slot.slot))
            film->SetWeights(weights);
}

void Layer::SetMaxBufferSize(int max_buffer_size)
{
    conv.SetMaxBufferSize(max_buffer_size);
    input_mixin.SetMaxBufferSize(max_buffer_size);
    // When the mixin is folded into the convolution, z is never written because Z() returns the
    // convolution's output, so it keeps zero columns; layer_output does the same when layer1x1's
    // product makes the residual sum.
    z.resize(conv.GetOutChannels(), mixin_in_conv ? 0 : max_buffer_size);
    if (layer1x1)
        layer1x1->SetMaxBufferSize(max_buffer_size);
    layer_output.resize(channels, residual_in_layer1x1 ? 0 : max_buffer_size);
    if (head1x1)
        head1x1->SetMaxBufferSize(max_buffer_size);
    if (gating)
        gating->SetMaxBufferSize(max_buffer_size);
    if (blending)
        blending->SetMaxBufferSize(max_buffer_size);
    for (auto& film : films)
        if (film)
            film->SetMaxBufferSize(max_buffer_size);
}

// num_frames must not exceed the max_buffer_size last given to SetMaxBufferSize.
void Layer::Process(const InputView& input,
                    const InputView& condition,
                    int num_frames,
                    Eigen::MatrixXf* head_sum)
{
    const int n = num_frames;
    FiLM* const mixin_pre = Film(FiLMSlot::input_mixin_pre);

    if (mixin_in_conv)
    {
        // z = conv(input) + mixin(condition) in one product, straight into the conv's output.
        const InputView mixin_input =
            mixin_pre ? InputView(mixin_pre->Apply(condition, condition, n)) : condition;
        // Hands the convolution the mixin's weights, the condition's data pointer, its column
        // stride and its row count, so the convolution adds the mixin product inside its own
        // product.
        const ChannelProductExtra extra{input_mixin.DenseWeights(),
                                        mixin_input.data(),
                                        static_cast<long>(mixin_input.outerStride()),
                                        input_mixin.GetInChannels()};
        if (FiLM* film = Film(FiLMSlot::conv_pre))
            conv.Process(film->Apply(input, condition, n), n, extra);
        else
            conv.Process(input, n, extra);
    }
    else
    {
        if (FiLM* film = Film(FiLMSlot::conv_pre))
            conv.Process(film->Apply(input, condition, n), n);
        else
            conv.Process(input, n);
        if (FiLM* film = Film(FiLMSlot::conv_post))
            film->ApplyInPlace(conv.GetOutput().leftCols(n), condition, n);

        auto mixed = mixin_pre ? input_mixin.Process(mixin_pre->Apply(condition, condition, n), n)
                               : input_mixin.Process(condition, n);
        if (FiLM* film = Film(FiLMSlot::input_mixin_post))
            film->ApplyInPlace(mixed, condition, n);

        // noalias is used because z is a separate matrix from both the convolution's output and
        // mixed.
        z.leftCols(n).noalias() = conv.GetOutput().leftCols(n) + mixed;
    }

    // sum is z wherever it lives; every later stage works on it in place.
    Eigen::MatrixXf& sum = Z();
    if (FiLM* film = Film(FiLMSlot::activation_pre))
        film->ApplyInPlace(sum.leftCols(n), condition, n);

    // When the gated top half is the head output as it stands, the gate's own pass adds it to the
    // head sum, while each value is still in a register.
    const bool head_sum_in_gate =
        head_sum != nullptr && gating && !head1x1 && !Film(FiLMSlot::activation_post);
    // Gating and blending leave their result in the top B rows of sum; a plain activation changes
    // all of z.
    if (gating)
        gating->Apply(sum, n, head_sum_in_gate ? head_sum : nullptr);
    else if (blending)
        blending->Apply(sum, n);
    else
        activation->Apply(sum.leftCols(n));

    // The activation result: z itself, or the top half of z when gated or blended.
    auto result = sum.topRows(bottleneck).leftCols(n);
    if (FiLM* film = Film(FiLMSlot::activation_post))
        film->ApplyInPlace(result, condition, n);

    // The 1x1 receives the input's pointer and stride and adds the input to its product, so its
    // output is input + layer1x1(result), which GetLayerOutput returns.
    if (residual_in_layer1x1)
        // The residual sum made by the 1x1's product; its output is the layer's output.
        layer1x1->Process(result, n, input.data(), static_cast<long>(input.outerStride()));
    else if (layer1x1)
    {
        auto mapped = layer1x1->Process(result, n);
        if (FiLM* film = Film(FiLMSlot::layer1x1_post))
            film->ApplyInPlace(mapped, condition, n);
        layer_output.leftCols(n).noalias() = input.leftCols(n) + mapped;
    }
    else
        layer_output.leftCols(n) = input.leftCols(n);

    if (head1x1)
    {
        auto head = head1x1->Process(result, n);
        if (FiLM* film = Film(FiLMSlot::head1x1_post))
            film->ApplyInPlace(head, condition, n);
    }
    // Adds the head output here unless the gate already added it; this covers head1x1's output and
    // the ungated z.
    if (head_sum != nullptr && !head_sum_in_gate)
        add_frames(head_sum->leftCols(n), GetHeadOutput(n));
}

Layer::InputView Layer::GetHeadOutput(int num_frames) const
{
    if (head1x1)
        return head1x1->GetOutput().leftCols(num_frames);
    // Without head1x1 the head output is the activation result: z when ungated, its top half
    // (columns 2B apart) when gated or blended.
    return Z().topRows(bottleneck).leftCols(num_frames);
}
} // namespace neural::wavenet
