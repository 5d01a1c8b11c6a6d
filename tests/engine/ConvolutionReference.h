#pragma once

#include <Eigen/Dense>

#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace neural::test
{
/** Shape of a grouped layer, as given to the layer's constructor. */
struct ConvShape
{
    int in;
    int out;
    int kernel;
    int dilation;
    int groups;
    bool bias;
};

/** A test name: "in8_out16_k3_d7_g1_bias", without the kernel and dilation when withTaps is
    false (a 1x1 layer has neither). */
inline std::string shapeName(const ConvShape& shape, bool withTaps)
{
    std::string name = "in" + std::to_string(shape.in) + "_out" + std::to_string(shape.out);
    if (withTaps)
        name += "_k" + std::to_string(shape.kernel) + "_d" + std::to_string(shape.dilation);
    return name + "_g" + std::to_string(shape.groups) + (shape.bias ? "_bias" : "");
}

/** Prints a shape in test output as its full test name. */
inline void PrintTo(const ConvShape& shape, std::ostream* os)
{
    *os << shapeName(shape, true);
}

inline std::vector<float> randomValues(std::size_t count, unsigned seed)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> distribution(-1.0f, 1.0f);
    std::vector<float> values(count);
    for (auto& value : values)
        value = distribution(generator);
    return values;
}

inline Eigen::MatrixXf randomSignal(int channels, int frames, unsigned seed)
{
    const auto values = randomValues(static_cast<std::size_t>(channels) * frames, seed);
    return Eigen::Map<const Eigen::MatrixXf>(values.data(), channels, frames);
}

inline bool isDepthwise(const ConvShape& shape)
{
    return shape.in == shape.out && shape.in == shape.groups;
}

/** Weights a layer of this shape reads, biases included (kernel 1 for a 1x1 layer). */
inline std::size_t weightCount(const ConvShape& shape)
{
    const std::size_t taps = static_cast<std::size_t>(shape.kernel);
    const std::size_t map =
        isDepthwise(shape) ? static_cast<std::size_t>(shape.in) * taps
                           : static_cast<std::size_t>(shape.out) * (shape.in / shape.groups) * taps;
    return map + (shape.bias ? static_cast<std::size_t>(shape.out) : 0);
}

/** Direct-loop causal convolution of a whole signal, decoding the flat weights on its own:
    y(o, t) = bias(o) + sum over taps k and inputs c of o's group of w(o, c, k) x(c, t - (K-1-k) d).
 */
inline Eigen::MatrixXf referenceConvolution(const ConvShape& shape,
                                            const std::vector<float>& flat,
                                            const Eigen::MatrixXf& x)
{
    const int frames = static_cast<int>(x.cols());
    Eigen::MatrixXf y = Eigen::MatrixXf::Zero(shape.out, frames);
    const int inPerGroup = shape.in / shape.groups;
    const int outPerGroup = shape.out / shape.groups;
    const std::size_t mapCount = weightCount(shape) - (shape.bias ? shape.out : 0);

    auto weight = [&](int o, int c, int k) -> float {
        if (isDepthwise(shape))
            return o == c ? flat[static_cast<std::size_t>(c * shape.kernel + k)] : 0.0f;
        const int group = o / outPerGroup;
        if (c / inPerGroup != group)
            return 0.0f;
        const int row = o % outPerGroup;
        const int column = c % inPerGroup;
        const std::size_t index =
            ((static_cast<std::size_t>(group) * outPerGroup + row) * inPerGroup + column)
                * shape.kernel
            + k;
        return flat[index];
    };

    for (int t = 0; t < frames; ++t)
        for (int o = 0; o < shape.out; ++o)
        {
            double sum = shape.bias ? flat[mapCount + static_cast<std::size_t>(o)] : 0.0;
            for (int k = 0; k < shape.kernel; ++k)
            {
                const int source = t - (shape.kernel - 1 - k) * shape.dilation;
                if (source < 0)
                    continue;
                for (int c = 0; c < shape.in; ++c)
                    sum += static_cast<double>(weight(o, c, k)) * x(c, source);
            }
            y(o, t) = static_cast<float>(sum);
        }
    return y;
}
} // namespace neural::test
