/*
 * Reference for the "ConvNet" architecture, run one frame at a time. The constructor consumes
 * weights in a fixed order: per dilation a kernel-2 convolution, then, with batch normalisation,
 * its four vectors and epsilon, and last a biased head. Step pushes each frame through every
 * block's convolution, folded normalisation and activation, then the head.
 */
#include "tests/differential/ReferenceActivation.h"
#include "tests/differential/ReferenceArchitectures.h"
#include "tests/differential/ReferenceLayers.h"

#include <cmath>

namespace differential::reference
{
namespace
{
/** Blocks of a kernel-2 dilated convolution, an optional folded batch normalisation and an
    activation, then a linear head. */
template <typename T>
class ConvNet : public Model<T>
{
public:
    ConvNet(const nlohmann::json& config, WeightStream& weights, double sample_rate)
        : Model<T>(config.value("in_channels", 1), config.value("out_channels", 1), sample_rate)
    {
        const int channels = config.at("channels").get<int>();
        const auto dilations = config.at("dilations").get<std::vector<int>>();
        const bool batchnorm = config.at("batchnorm").get<bool>();
        const Activation activation = Activation::Parse(config.at("activation"));
        const int groups = config.value("groups", 1);
        // Each kernel-2 block reaches back one dilation further, so dilations 1, 2 and 4 give 1 +
        // 1 + 2 + 4 = 8 prewarm samples.
        prewarm = 1;
        for (std::size_t i = 0; i < dilations.size(); ++i)
        {
            Block block;
            // The first block reads the model's inputs, later ones the previous block's channels;
            // with batch normalisation the convolution has no bias, since the folded offset
            // supplies one.
            block.conv.Read(weights,
                            i == 0 ? this->in_channels : channels,
                            channels,
                            2,
                            dilations[i],
                            groups,
                            !batchnorm);
            if (batchnorm)
            {
                const auto count = static_cast<std::size_t>(channels);
                // The vectors and epsilon are read in exactly this order after the block's
                // convolution weights; reordering them would shift every later weight.
                const auto mean = weights.Values(count, -0.5, 0.5);
                const auto variance = weights.Values(count, 0.2, 2.0);
                const auto scale = weights.Values(count, 0.5, 1.5);
                const auto shift = weights.Values(count, -0.5, 0.5);
                const T epsilon = T(weights.Values(1, 1e-5, 1e-2)[0]);
                for (std::size_t k = 0; k < count; ++k)
                {
                    // y = (x - mean) / sqrt(variance + epsilon) x scale + shift, folded.
                    const T factor = T(scale[k]) / std::sqrt(epsilon + T(variance[k]));
                    block.scale.push_back(factor);
                    block.offset.push_back(T(shift[k]) - T(mean[k]) * factor);
                }
            }
            block.activation = activation;
            blocks.push_back(std::move(block));
            prewarm += dilations[i];
        }
        // The head is a 1x1 layer with one group and a bias, mapping channels to out_channels.
        head.Read(weights, channels, this->out_channels, 1, true);
    }

    void Step(const T* input, T* output) override
    {
        values.assign(input, input + this->in_channels);
        for (Block& block : blocks)
        {
            // Every block outputs channels values; values and next are reused buffers, swapped
            // rather than copied after each block.
            next.resize(static_cast<std::size_t>(block.conv.out));
            block.conv.Step(values.data(), next.data());
            for (std::size_t r = 0; r < next.size(); ++r)
            {
                // The scale list is empty when the model has no batch normalisation.
                if (!block.scale.empty())
                    next[r] = next[r] * block.scale[r] + block.offset[r];
                // The channel index lets a PReLU take that channel's slope.
                next[r] = block.activation(next[r], static_cast<int>(r));
                track(next[r]);
            }
            std::swap(values, next);
        }
        head.Apply(values.data(), output);
    }

    int PrewarmSampleCount() const override { return prewarm; }

    // Resizing also clears each convolution's history, so processing restarts from zero input
    // frames.
    void SetMaxBufferSize(int max_block) override
    {
        Model<T>::SetMaxBufferSize(max_block);
        for (Block& block : blocks)
            block.conv.Clear();
    }

private:
    struct Block
    {
        DilatedConv<T> conv;
        std::vector<T> scale;
        std::vector<T> offset;
        Activation activation;
    };

    std::vector<Block> blocks;
    Pointwise<T> head;
    int prewarm = 1;
    std::vector<T> values;
    std::vector<T> next;
};
} // namespace

template <typename T>
std::unique_ptr<Model<T>>
build_convnet(const nlohmann::json& config, WeightStream& weights, double sample_rate)
{
    return std::make_unique<ConvNet<T>>(config, weights, sample_rate);
}

template std::unique_ptr<Model<float>>
build_convnet<float>(const nlohmann::json&, WeightStream&, double);
template std::unique_ptr<Model<double>>
build_convnet<double>(const nlohmann::json&, WeightStream&, double);
} // namespace differential::reference
