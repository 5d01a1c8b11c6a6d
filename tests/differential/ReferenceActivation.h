#pragma once

#include <cmath>
#include <nlohmann/json.hpp>
#include <vector>

namespace differential::reference
{
/** An activation as a model document selects it: a name, or an object with "type" and the kind's
    parameters (stored as the floats the format makes of them). */
struct Activation
{
    enum class Kind
    {
        Tanh,
        Hardtanh,
        Fasttanh,
        ReLU,
        LeakyReLU,
        PReLU,
        Sigmoid,
        SiLU,
        Hardswish,
        LeakyHardtanh,
        Softsign
    };

    Kind kind = Kind::Tanh;
    float negative_slope = 0.01f;
    std::vector<float> negative_slopes = {0.01f};
    float min_val = -1.0f;
    float max_val = 1.0f;
    float min_slope = 0.01f;
    float max_slope = 0.01f;

    /** Reads a name or an object; "LeakyHardTanh" is the other spelling of "LeakyHardtanh". */
    static Activation Parse(const nlohmann::json& value);

    /** The element formula for x in channel row (PReLU takes the row's slope, one slope serving
        every row). */
    template <typename T>
    T operator()(T x, int row) const;
};

template <typename T>
T sigmoid(T x)
{
    return T(1) / (std::exp(-x) + T(1));
}

template <typename T>
T Activation::operator()(T x, int row) const
{
    switch (kind)
    {
    case Kind::Tanh:
        return std::tanh(x);
    case Kind::Hardtanh:
        return x < T(-1) ? T(-1) : (x > T(1) ? T(1) : x);
    case Kind::Fasttanh:
    {
        // The rational approximation with its single-precision constants.
        const T c1 = 2.4555075f, c2 = 0.89322984f, c3 = 0.82122666f, c4 = 2.4450665f,
                c5 = 0.8146427f;
        const T a = std::fabs(x);
        const T s = x * x;
        const T numerator = ((c3 * a + c2) * s + (c1 * a + c1)) * x;
        const T denominator = std::fabs((x * c5) * a + x) * (s + c4) + c4;
        return numerator / denominator;
    }
    case Kind::ReLU:
        return x > T(0) ? x : T(0);
    case Kind::LeakyReLU:
        return x > T(0) ? x : x * T(negative_slope);
    case Kind::PReLU:
    {
        const auto slope = negative_slopes[static_cast<std::size_t>(row) % negative_slopes.size()];
        return x > T(0) ? x : x * T(slope);
    }
    case Kind::Sigmoid:
        return sigmoid(x);
    case Kind::SiLU:
        return x * sigmoid(x);
    case Kind::Hardswish:
    {
        T c = x + T(3);
        c = c < T(0) ? T(0) : (c > T(6) ? T(6) : c);
        return (x * c) * T(0.16666667f);
    }
    case Kind::LeakyHardtanh:
        if (x < T(min_val))
            return T(min_val) + (x - T(min_val)) * T(min_slope);
        if (x > T(max_val))
            return T(max_val) + (x - T(max_val)) * T(max_slope);
        return x;
    case Kind::Softsign:
        break;
    }
    return x / (std::fabs(x) + T(1));
}
} // namespace differential::reference
