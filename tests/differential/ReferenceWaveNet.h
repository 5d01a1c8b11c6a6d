#pragma once

#include "tests/differential/ReferenceLayers.h"
#include "tests/differential/ReferenceModel.h"
#include "tests/differential/WaveNetSpec.h"

#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace differential::reference
{
/** The general WaveNet: optional conditioning model, layer arrays (rechannel, gated or plain
    layers with their 1x1 layers and modulation stages, head convolution), the output scale and
    an optional post-stack head. The fixed-shape fast model computes the same function for the
    documents of its shape. */
template <typename T>
class WaveNet : public Model<T>
{
public:
    /** Reads the weights in the format's order; condition is the model built from the config's
        "condition_dsp", or empty. */
    WaveNet(const WaveNetSpec& spec,
            WeightStream& weights,
            std::unique_ptr<Model<T>> condition_model,
            double rate);

    /** A copy cut to widths (channels per layer array) the way slimming cuts a model: the leading
        rows and columns of every block, with a cleared history and the given conditioning
        model. */
    std::unique_ptr<WaveNet> Narrowed(const std::vector<int>& widths,
                                      std::unique_ptr<Model<T>> condition) const;

    void Step(const T* input, T* output) override;
    int PrewarmSampleCount() const override;
    void SetMaxBufferSize(int max_block) override;
    void SetPrewarmOnReset(bool prewarm) override;
    bool DefinesNonFiniteInput() const override;

private:
    /** Scale (and shift) of a signal of `channels` rows by values computed from the condition. */
    struct Film
    {
        Pointwise<T> conv;
        int channels = 0;
        bool shift = false;
        void Apply(T* values, const T* condition, std::vector<T>& work) const;
    };
    struct Layer
    {
        DilatedConv<T> conv;
        Pointwise<T> mixin;
        std::optional<Pointwise<T>> layer1x1;
        std::optional<Pointwise<T>> head1x1;
        std::array<std::optional<Film>, film_slot_count> films;
        Activation activation;
        Activation secondary;
        Gating gating = Gating::none;
        int bottleneck = 0;
    };
    struct LayerArray
    {
        LayerArraySpec spec;
        Pointwise<T> rechannel;
        std::vector<Layer> layers;
        DilatedConv<T> head;
    };

    WaveNet(int inputs, int outputs, double rate);
    void StepLayer(Layer& layer, const T* input, const T* condition, T* output, T* head_sum);
    const Film* FilmAt(const Layer& layer, FilmSlot slot) const;

    std::unique_ptr<Model<T>> condition;
    std::vector<LayerArray> arrays;
    T head_scale = 1;
    std::optional<PostStackHeadSpec> post_head_spec;
    std::vector<DilatedConv<T>> post_head;
    int condition_size = 0;
    // Work space of one frame.
    std::vector<T> condition_frame, signal, next_signal, head_in, head_sum;
    std::vector<T> conv_input, gated, mixin_input, mixed, activated, residual, head_part, film_work;
};
} // namespace differential::reference
