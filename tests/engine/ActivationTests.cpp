/*
 * Tests the activation library: each registry name against a formula written here, the parsing of
 * activation configs, the factory's sharing of parameterless singletons, PReLU's per-row slopes,
 * and that Apply allocates nothing. The second half measures the vectorised functions over dense
 * grids. These are tanh and sigmoid, the base-2 exponential forms the LSTM cell builds its gates
 * from, and the fused tanh-times-sigmoid gate, with non-finite inputs and float limits included.
 * gridError is the shared measure: it applies a function in place to a grid and compares each
 * result with a double-precision reference, judging values near zero by absolute error and all
 * others by relative error.
 */
#include "model_engine/activations/ActivationFactory.h"
#include "model_engine/activations/Activations.h"
#include "model_engine/activations/VectorActivations.h"
#include "tests/support/AllocationGuard.h"
#include "tests/support/RowName.h"
#include "tests/support/ThrownMessage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace
{
using zorvek::test::thrownMessage;
using namespace neural::activations;
using nlohmann::json;

// Non-finite inputs fed to every formula row and to the vector functions; nan is also Softsign's
// expected value at either infinity.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// Runs the array form Apply(float*, int) over a one-element buffer and returns the changed copy,
// so a scalar formula can be compared with it.
float applyOne(Activation& activation, float x)
{
    activation.Apply(&x, 1);
    return x;
}

// NaN expectations only require NaN, because NaN never compares equal; infinities must match
// exactly; finite values may differ by 1e-6 relative with a floor of 1e-6 absolute, so expected 12
// allows 1.2e-5 and expected 0.3 allows 1e-6.
void expectSame(float actual, float expected, const std::string& what)
{
    if (std::isnan(expected))
        EXPECT_TRUE(std::isnan(actual)) << what << " gave " << actual;
    else if (std::isinf(expected))
        EXPECT_EQ(actual, expected) << what;
    else
        EXPECT_NEAR(actual, expected, 1e-6f * std::max(1.0f, std::fabs(expected))) << what;
}

/** Each registry name against its formula, written independently here. */
struct FormulaRow
{
    // Parsed as a bare JSON string, and the text PrintTo writes for the row.
    const char* name;
    std::function<float(float)> formula;
};

// Googletest calls this overload to print a parameter value, so failures name the activation
// instead of dumping the struct's bytes.
void PrintTo(const FormulaRow& row, std::ostream* os)
{
    *os << row.name;
}

class ActivationFormula : public testing::TestWithParam<FormulaRow>
{};

TEST_P(ActivationFormula, MatchesItsFormulaIncludingNonFiniteInputs)
{
    const auto& [name, formula] = GetParam();
    // A bare name selects the type with its default parameters; the LeakyReLU and PReLU rows
    // therefore expect a slope of 0.01 from the name alone.
    auto activation = make_activation(parse_activation_config(json(name)));
    ASSERT_NE(activation, nullptr);
    // Inputs cross zero and go past the Hardtanh clamp at ±1 and the Hardswish clamp at -3 and 3,
    // then add both infinities and NaN.
    for (float x :
         {-7.5f, -3.0f, -1.0f, -0.25f, 0.0f, 0.3f, 1.0f, 2.0f, 4.0f, 12.0f, -inf, inf, nan})
        expectSame(applyOne(*activation, x),
                   formula(x),
                   std::string(name) + "(" + std::to_string(x) + ")");
}

// At -inf, exp(inf) + 1 is inf and the result is 0; at +inf the exponential is 0 and the result is
// 1; NaN passes through.
float sigmoid(float x)
{
    return 1.0f / (std::exp(-x) + 1.0f);
}

// Hardtanh checks NaN first because std::max(-1.0f, NaN) returns -1, so the clamp alone would turn
// NaN into -1. ReLU's comparison sends NaN to 0, while LeakyReLU's product keeps it NaN. SiLU at
// -inf is written as -0 times -inf, which gives NaN.
INSTANTIATE_TEST_SUITE_P(
    Registry,
    ActivationFormula,
    testing::Values(
        FormulaRow{"Tanh", [](float x) { return std::tanh(x); }},
        FormulaRow{"Hardtanh",
                   [](float x) { return std::isnan(x) ? x : std::min(1.0f, std::max(-1.0f, x)); }},
        FormulaRow{"ReLU", [](float x) { return x > 0.0f ? x : 0.0f; }},
        FormulaRow{"LeakyReLU", [](float x) { return x > 0.0f ? x : 0.01f * x; }},
        FormulaRow{"PReLU", [](float x) { return x > 0.0f ? x : 0.01f * x; }},
        FormulaRow{"Sigmoid", sigmoid},
        FormulaRow{"SiLU",
                   [](float x) { return std::isinf(x) && x < 0 ? -0.0f * x : x * sigmoid(x); }},
        FormulaRow{"Hardswish",
                   [](float x) {
                       if (std::isnan(x))
                           return x;
                       return x * std::min(6.0f, std::max(0.0f, x + 3.0f)) / 6.0f;
                   }},
        FormulaRow{"LeakyHardtanh",
                   [](float x) {
                       // Outside [-1, 1] the slope is 0.01: x = 2 gives 1 + 0.01 = 1.01 and x = -3
                       // gives -1 - 0.02 = -1.02, the points KnownPoints checks. NaN fails both
                       // comparisons and is returned as it is.
                       if (x < -1.0f)
                           return -1.0f + (x + 1.0f) * 0.01f;
                       if (x > 1.0f)
                           return 1.0f + (x - 1.0f) * 0.01f;
                       return x;
                   }},
        FormulaRow{"Softsign",
                   [](float x) { return std::isinf(x) ? nan : x / (std::fabs(x) + 1.0f); }}),
    zorvek::test::rowName);

TEST(Activation, SiluOfMinusInfinityIsNanAndHardswishOfInfinityIsNan)
{
    // The products follow IEEE rules: -inf x 0 and inf x 0 have no value.
    EXPECT_TRUE(
        std::isnan(applyOne(*make_activation(parse_activation_config(json("SiLU"))), -inf)));
    // Hardswish's clamp is 0 at -inf, giving -inf x 0, but 6 at +inf, so +inf x 6 / 6 stays inf.
    auto hardswish = make_activation(parse_activation_config(json("Hardswish")));
    EXPECT_TRUE(std::isnan(applyOne(*hardswish, -inf)));
    EXPECT_EQ(applyOne(*hardswish, inf), inf);
}

TEST(Activation, FastTanhMatchesItsKnownValues)
{
    EXPECT_EQ(fast_tanh(0.0f), 0.0f);
    EXPECT_NEAR(fast_tanh(1.0f), 0.761843f, 2e-6f);
    EXPECT_NEAR(fast_tanh(-1.0f), -0.761843f, 2e-6f);
    // These pinned values lie above 1 at 10 and 100, so fast_tanh is not bounded by 1 for large
    // inputs; the pins catch any change to its formula.
    EXPECT_NEAR(fast_tanh(10.0f), 1.00033f, 2e-5f);
    EXPECT_NEAR(fast_tanh(100.0f), 1.00674f, 2e-5f);
    // The registry's Fasttanh applies the same scalar function, so its result must equal fast_tanh
    // bit for bit.
    auto activation = make_activation(parse_activation_config(json("Fasttanh")));
    EXPECT_EQ(applyOne(*activation, 0.5f), fast_tanh(0.5f));
    EXPECT_TRUE(std::isnan(applyOne(*activation, nan)));
}

TEST(Activation, KnownPoints)
{
    ActivationHardSwish hardswish;
    EXPECT_EQ(applyOne(hardswish, -4.0f), 0.0f);
    // x = 1 gives 1 x min(6, 4) / 6 = 0.6667; x = -4 clamps the factor to 0, and x = 4 reaches the
    // cap, 4 x 6 / 6 = 4.
    EXPECT_NEAR(applyOne(hardswish, 1.0f), 0.6666667f, 1e-7f);
    EXPECT_NEAR(applyOne(hardswish, 4.0f), 4.0f, 1e-6f);

    ActivationLeakyHardTanh leakyHardTanh;
    EXPECT_NEAR(applyOne(leakyHardTanh, 2.0f), 1.01f, 1e-6f);
    EXPECT_NEAR(applyOne(leakyHardTanh, -3.0f), -1.02f, 1e-6f);
    EXPECT_EQ(applyOne(leakyHardTanh, 0.5f), 0.5f);
    EXPECT_TRUE(std::isnan(applyOne(leakyHardTanh, nan)));

    ActivationReLU relu;
    // ReLU maps NaN to 0, while LeakyReLU with slope 0.5 keeps NaN and scales -inf to -inf.
    EXPECT_EQ(applyOne(relu, nan), 0.0f);
    ActivationLeakyReLU leaky(0.5f);
    EXPECT_TRUE(std::isnan(applyOne(leaky, nan)));
    EXPECT_EQ(applyOne(leaky, -inf), -inf);
}

TEST(Activation, AllFormsCoverTheSameElements)
{
    ActivationTanh activation;
    // Every element starts at 0.5, so any element the next calls must not touch can be checked
    // against 0.5.
    Eigen::MatrixXf matrix = Eigen::MatrixXf::Constant(3, 5, 0.5f);
    activation.Apply(matrix.leftCols(2)); // the column-block form layers use
    EXPECT_FLOAT_EQ(matrix(2, 1), std::tanh(0.5f));
    // Column 2 lies outside leftCols(2) and must still hold 0.5.
    EXPECT_EQ(matrix(0, 2), 0.5f);

    activation.Apply(matrix.block(1, 2, 2, 2)); // not adjacent columns: walks them one by one
    EXPECT_EQ(matrix(0, 2), 0.5f);
    EXPECT_FLOAT_EQ(matrix(1, 2), std::tanh(0.5f));
    EXPECT_FLOAT_EQ(matrix(2, 3), std::tanh(0.5f));
    EXPECT_EQ(matrix(0, 4), 0.5f);
    EXPECT_EQ(matrix(1, 4), 0.5f);

    Eigen::MatrixXf whole = Eigen::MatrixXf::Constant(2, 2, -1.0f);
    activation.Apply(whole);
    EXPECT_FLOAT_EQ(whole(1, 1), std::tanh(-1.0f));

    // A zero or a negative count must leave the buffer unchanged.
    float untouched = 3.0f;
    activation.Apply(&untouched, 0);
    activation.Apply(&untouched, -1);
    EXPECT_EQ(untouched, 3.0f);
}

TEST(PReLU, OneSlopePerRowInEveryForm)
{
    ActivationPReLU prelu({0.1f, 0.2f});
    Eigen::MatrixXf matrix(2, 3);
    // The comma initialiser fills row by row, so row 0 is -1, 2, -3 and row 1 is -4, -5, 6.
    matrix << -1.0f, 2.0f, -3.0f, -4.0f, -5.0f, 6.0f;
    Eigen::MatrixXf expected(2, 3);
    expected << -0.1f, 2.0f, -0.3f, -0.8f, -1.0f, 6.0f;

    Eigen::MatrixXf viaMatrix = matrix;
    prelu.Apply(viaMatrix);
    EXPECT_TRUE(viaMatrix.isApprox(expected));

    Eigen::MatrixXf viaData = matrix;
    // The flat form walks column-major storage: index 1 holds -4 from row 1, which must take row
    // 1's slope 0.2 and give -0.8.
    prelu.Apply(viaData.data(), 6);
    EXPECT_TRUE(viaData.isApprox(expected));

    Eigen::MatrixXf viaBlock = matrix;
    prelu.Apply(viaBlock.leftCols(3));
    EXPECT_TRUE(viaBlock.isApprox(expected));
}

TEST(PReLU, OneSlopeServesEveryRowAndOtherCountsAreRefused)
{
    // A single slope applies to every row, -2 x 0.5 = -1 across all four, and CheckChannels
    // accepts any channel count for it.
    ActivationPReLU single({0.5f});
    Eigen::MatrixXf matrix = Eigen::MatrixXf::Constant(4, 3, -2.0f);
    single.Apply(matrix);
    EXPECT_TRUE(matrix.isApprox(Eigen::MatrixXf::Constant(4, 3, -1.0f)));
    EXPECT_NO_THROW(single.CheckChannels(4));

    // With three slopes, CheckChannels accepts only a count of 3.
    ActivationPReLU three({0.1f, 0.2f, 0.3f});
    EXPECT_NO_THROW(three.CheckChannels(3));
    EXPECT_THROW(three.CheckChannels(4), std::invalid_argument);
    EXPECT_THROW(three.CheckChannels(2), std::invalid_argument);
    // Even unchecked, a short list is never read past its end.
    Eigen::MatrixXf five = Eigen::MatrixXf::Constant(5, 1, -1.0f);
    three.Apply(five);
    // Row 4 gets -0.2, the slope at index 1, which is 4 mod 3.
    EXPECT_FLOAT_EQ(five(4, 0), -0.2f);

    // An empty slope list is refused both by the constructor and by the factory.
    EXPECT_THROW(ActivationPReLU(std::vector<float>{}), std::invalid_argument);
    ActivationConfig empty;
    empty.type = ActivationType::PReLU;
    empty.negative_slopes = std::vector<float>{};
    EXPECT_THROW(make_activation(empty), std::invalid_argument);

    // The factory's second argument is a channel count checked against the list's length: 2
    // passes, 3 throws.
    auto checked =
        parse_activation_config(json{{"type", "PReLU"}, {"negative_slopes", {0.1, 0.2}}});
    EXPECT_NO_THROW(make_activation(checked, 2));
    EXPECT_THROW(make_activation(checked, 3), std::invalid_argument);
}

TEST(ActivationConfig, ParsesNamesAndObjectsWithDefaults)
{
    // Both LeakyHardTanh and LeakyHardtanh parse, yet lowercase tanh is refused below, so names
    // are not matched regardless of case.
    EXPECT_EQ(parse_activation_config(json("LeakyHardTanh")).type, ActivationType::LeakyHardtanh);
    // A bare name leaves the slope unset, while an object without it is given the default 0.01.
    EXPECT_FALSE(parse_activation_config(json("LeakyReLU")).negative_slope.has_value());

    const auto leaky = parse_activation_config(json{{"type", "LeakyReLU"}});
    EXPECT_EQ(leaky.negative_slope, 0.01f);

    // Only max_val is given; min_val, min_slope and max_slope take their defaults.
    const auto hardTanh = parse_activation_config(json{{"type", "LeakyHardTanh"}, {"max_val", 2}});
    EXPECT_EQ(hardTanh.min_val, -1.0f);
    EXPECT_EQ(hardTanh.max_val, 2.0f);
    EXPECT_EQ(hardTanh.min_slope, 0.01f);
    EXPECT_EQ(hardTanh.max_slope, 0.01f);

    // With both keys present the single slope wins and the list is dropped, so the factory builds
    // a PReLU whose only slope is 0.2.
    const auto prelu = parse_activation_config(
        json{{"type", "PReLU"}, {"negative_slope", 0.2}, {"negative_slopes", {0.1, 0.3}}});
    EXPECT_EQ(prelu.negative_slope, 0.2f);
    EXPECT_FALSE(prelu.negative_slopes.has_value());
    auto made = std::dynamic_pointer_cast<ActivationPReLU>(make_activation(prelu));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->negative_slopes, std::vector<float>{0.2f});

    // A key that Tanh does not use is ignored, even when its value has the wrong JSON type.
    const auto plain =
        parse_activation_config(json{{"type", "Tanh"}, {"negative_slope", "ignored"}});
    EXPECT_EQ(plain.type, ActivationType::Tanh);
    EXPECT_FALSE(plain.negative_slope.has_value());
}

TEST(ActivationConfig, RefusesWhatItCannotRead)
{
    struct Row
    {
        json value;
        const char* message;
    };
    // Unknown names, wrong JSON kinds and objects without a type key throw std::runtime_error with
    // these exact messages.
    const Row runtimeErrors[] = {
        {json("Swish"), "Unknown activation type: Swish"},
        {json("tanh"), "Unknown activation type: tanh"},
        {json{{"type", "Swish"}}, "Unknown activation type: Swish"},
        {json(42), "Invalid activation config: expected string or object"},
        {json(nullptr), "Invalid activation config: expected string or object"},
        {json::array({"Tanh"}), "Invalid activation config: expected string or object"},
        {json{{"negative_slope", 0.1}}, "Activation object is missing \"type\""},
    };
    for (const auto& row : runtimeErrors)
        EXPECT_EQ(thrownMessage<std::runtime_error>([&] { parse_activation_config(row.value); }),
                  row.message)
            << row.value.dump();

    // Fields of the wrong JSON type let nlohmann's type_error through unchanged, and its message
    // text is part of the expectation.
    const Row typeErrors[] = {
        {json{{"type", 3}}, "[json.exception.type_error.302] type must be string, but is number"},
        {json{{"type", "LeakyReLU"}, {"negative_slope", "x"}},
         "[json.exception.type_error.302] type must be number, but is string"},
        {json{{"type", "PReLU"}, {"negative_slopes", 0.1}},
         "[json.exception.type_error.302] type must be array, but is number"},
        {json{{"type", "PReLU"}, {"negative_slopes", {0.1, "x"}}},
         "[json.exception.type_error.302] type must be number, but is string"},
        {json{{"type", "LeakyHardtanh"}, {"min_slope", "steep"}},
         "[json.exception.type_error.302] type must be number, but is string"},
    };
    for (const auto& row : typeErrors)
        EXPECT_EQ(thrownMessage<json::type_error>([&] { parse_activation_config(row.value); }),
                  row.message)
            << row.value.dump();
}

TEST(ActivationFactory, SharesSingletonsForParameterlessKinds)
{
    const auto& registry = activation_registry();
    // The registry holds 11 entries, the 8 parameterless kinds listed next plus LeakyReLU, PReLU
    // and LeakyHardtanh.
    EXPECT_EQ(registry.size(), 11u);
    // Each parameterless kind comes back as the registry's own shared pointer rather than a new
    // object.
    for (const char* name :
         {"Tanh", "Hardtanh", "Fasttanh", "ReLU", "Sigmoid", "SiLU", "Hardswish", "Softsign"})
        EXPECT_EQ(make_activation(parse_activation_config(json(name))), registry.at(name)) << name;

    EXPECT_EQ(make_activation(parse_activation_config(json("LeakyReLU"))),
              registry.at("LeakyReLU"));
    // The object form gets a private instance, even though its slope equals the shared one's 0.01.
    auto privateLeaky = make_activation(parse_activation_config(json{{"type", "LeakyReLU"}}));
    EXPECT_NE(privateLeaky, registry.at("LeakyReLU"));
    EXPECT_EQ(std::dynamic_pointer_cast<ActivationLeakyReLU>(privateLeaky)->negative_slope, 0.01f);

    // PReLU and LeakyHardtanh get a new instance even from a bare name.
    EXPECT_NE(make_activation(parse_activation_config(json("PReLU"))), registry.at("PReLU"));
    EXPECT_NE(make_activation(parse_activation_config(json("LeakyHardtanh"))),
              registry.at("LeakyHardtanh"));

    ActivationConfig outside;
    // An ActivationType value the factory has no case for yields nullptr rather than an exception.
    outside.type = static_cast<ActivationType>(11);
    EXPECT_EQ(make_activation(outside), nullptr);
}

TEST(ActivationFactory, ReleasingASingletonNeverFreesIt)
{
    {
        // copy is the registry's shared Tanh; the pointer make_singleton_ptr wraps around it must
        // not delete the object when both are released at the closing brace.
        auto copy = make_activation(parse_activation_config(json("Tanh")));
        auto raw = make_singleton_ptr(*copy);
    }
    float x = 1.0f;
    // Using the registry's Tanh after that scope shows the object was not freed.
    activation_registry().at("Tanh")->Apply(&x, 1);
    EXPECT_FLOAT_EQ(x, std::tanh(1.0f));
}

TEST(Activation, ApplyAllocatesNothing)
{
    Eigen::MatrixXf signal = Eigen::MatrixXf::Random(8, 256);
    std::vector<std::shared_ptr<Activation>> all;
    for (const auto& entry : activation_registry())
        all.push_back(entry.second);
    // Eight slopes match the eight rows of signal, so the PReLU takes its per-row path.
    all.push_back(std::make_shared<ActivationPReLU>(std::vector<float>(8, 0.2f)));
    // The guard is created after every activation and the signal exist, so only the Apply calls
    // are counted, in both the block form and the whole-matrix form.
    zorvek::test::AllocationGuard guard;
    for (auto& activation : all)
    {
        activation->Apply(signal.leftCols(100));
        activation->Apply(signal);
    }
    EXPECT_EQ(guard.allocations(), 0u);
}
/** The largest relative error of apply (in place over a dense grid from -grid_end to grid_end)
    against the double-precision function exact, and the largest absolute error where exact falls
    below tiny. */
struct GridError
{
    // Largest |y - exact| / |exact| among the points where |exact| is at least tiny.
    double relative = 0.0;
    // Largest |y - exact| among the points where |exact| is below tiny; with tiny 0 no point
    // qualifies and it stays 0.
    double absolute_below_tiny = 0.0;
};

template <typename Apply, typename Exact>
GridError gridError(Apply apply, Exact exact, double grid_end, double tiny)
{
    // Every float in [0, 1 / 64) would be too many; this grid holds 1.6 million points, denser
    // near zero where the polynomial and exponential forms meet.
    std::vector<float> x;
    // The step is 2.5e-5 inside [-1, 1] and 2.5e-5 relative beyond it, so at v = 10 points are
    // 2.5e-4 apart.
    for (double v = -grid_end; v <= grid_end; v += 2.5e-5 * std::max(1.0, std::fabs(v)))
        x.push_back(static_cast<float>(v));
    // A geometric run from 1e-30 up to 1 with ratio 1.01 adds about ln(1e30) / ln(1.01) ≈ 6943
    // magnitudes per sign, reaching the tiny values the linear steps skip.
    for (float v = 1e-30f; v < 1.0f; v *= 1.01f)
    {
        x.push_back(v);
        x.push_back(-v);
    }
    // Applying to a copy keeps x as the inputs the reference is evaluated at.
    std::vector<float> y = x;
    apply(y.data(), static_cast<int>(y.size()));
    GridError error;
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        // The reference takes the already rounded float input, so the rounding of the grid itself
        // is not counted as error.
        const double expected = exact(static_cast<double>(x[i]));
        const double difference = std::fabs(static_cast<double>(y[i]) - expected);
        if (std::fabs(expected) < tiny)
            error.absolute_below_tiny = std::max(error.absolute_below_tiny, difference);
        else
            error.relative = std::max(error.relative, difference / std::fabs(expected));
    }
    return error;
}

TEST(VectorActivations, StayWithinTheirStatedErrorBoundsOverADenseGrid)
{
    // With tiny 0 every point is judged by relative error.
    const auto tanhError = gridError(
        apply_tanh, [](double v) { return std::tanh(v); }, 30.0, 0.0);
    EXPECT_LT(tanhError.relative, 2.5e-7);

    // Below -86 the result is 0: the exact value there is below 4.5e-38.
    const auto sigmoidError = gridError(
        apply_sigmoid, [](double v) { return 1.0 / (1.0 + std::exp(-v)); }, 120.0, 6e-38);
    EXPECT_LT(sigmoidError.relative, 2.5e-7);
    EXPECT_LT(sigmoidError.absolute_below_tiny, 5e-38);

    // Inputs of 9.5 and beyond, up to 1e30, must saturate to exactly ±1.
    float ends[] = {-1e30f, -9.5f, 9.5f, 1e30f};
    apply_tanh(ends, 4);
    EXPECT_EQ(ends[0], -1.0f);
    EXPECT_EQ(ends[1], -1.0f);
    EXPECT_EQ(ends[2], 1.0f);
    EXPECT_EQ(ends[3], 1.0f);

    // Exactly 0 past the clamp, so that infinity times the gate is NaN; NaN stays NaN.
    float sigmoidEnds[] = {-std::numeric_limits<float>::infinity(), -86.5f, -86.0f, std::nanf("")};
    apply_sigmoid(sigmoidEnds, 4);
    EXPECT_EQ(sigmoidEnds[0], 0.0f);
    EXPECT_EQ(sigmoidEnds[1], 0.0f);
    // -86 still gives a positive result while -86.5 gives 0, so the cut to 0 lies between them.
    EXPECT_GT(sigmoidEnds[2], 0.0f);
    EXPECT_TRUE(std::isnan(sigmoidEnds[3]));
}

/** exp2_parts of one register, u clamped as the LSTM cell clamps its sums: a sigmoid's by
    exp2_exponent, a tanh's by exp2_tanh_exponent. */
ExpParts exp2_of_sum(FloatPack u, FloatPack (*clamp)(FloatPack) = exp2_exponent)
{
    ExpParts e;
    // The clamp runs before exp2_parts, the order the cell uses, so out-of-range sums reach it
    // already limited.
    const FloatPack limited = clamp(u);
    exp2_parts<1>(&limited, &e);
    return e;
}

FloatPack exp2_value(FloatPack u)
{
    const ExpParts e = exp2_of_sum(u);
    // Combines the parts with one multiply_add into the value the exponential test compares with
    // std::exp2.
    return multiply_add(e.factor, e.t, e.scale);
}

/** Applies function to x scaled by scale, rounded once to float, as the LSTM cell's scaled weights
    hand it the base-2 exponent of e^-z. */
template <typename Function>
std::function<void(float*, int)> on_scaled(double scale, Function function)
{
    // The scaling is done in double and rounded once to float, then the scaled buffer is handed to
    // apply_by_packs with function.
    return [scale, function](float* data, int count) {
        for (int i = 0; i < count; ++i)
            data[i] = static_cast<float>(data[i] * scale);
        apply_by_packs(data, count, function);
    };
}

TEST(VectorActivations, TheLstmBaseTwoFormKeepsItsBounds)
{
    // The exponential itself over its whole range, then a sigmoid and a tanh built on it the way
    // the LSTM cell builds them from its scaled sums.
    const auto exponential =
        gridError([](float* data, int count) { apply_by_packs(data, count, exp2_value); },
                  [](double v) { return std::exp2(v); },
                  124.0,
                  0.0);
    // e^-z = 2^(z x -log2 e), so a sigmoid sum is u = -1.4427 z, and 2^-1.4427 = 0.3679 = e^-1 for
    // z = 1; tanh's e^-2z uses twice this scale.
    constexpr double minus_log2_e = -1.4426950408889634;
    // Every sigmoid value is below 1.1, so each point falls under the absolute measure, the one
    // checked below; tanh's tiny of 1 does the same except where the double tanh rounds to exactly
    // ±1.
    const auto sigmoid = gridError(
        on_scaled(minus_log2_e,
                  [](FloatPack u) {
                      return pack(vector_constants.one) / sigmoid_denominator(exp2_of_sum(u));
                  }),
        [](double v) { return 1.0 / (1.0 + std::exp(-v)); },
        100.0,
        1.1);
    const auto tanh = gridError(
        on_scaled(2.0 * minus_log2_e,
                  [](FloatPack u) {
                      return tanh_fraction_for_product(exp2_of_sum(u, exp2_tanh_exponent)).value();
                  }),
        [](double v) { return std::tanh(v); },
        30.0,
        1.0);
    EXPECT_LT(exponential.relative, 3e-7);
    // Absolute: what the cell's state takes in.
    EXPECT_LT(sigmoid.absolute_below_tiny, 1e-7);
    EXPECT_LT(tanh.absolute_below_tiny, 2e-7);
}

TEST(VectorActivations, TheLstmBaseTwoFormHoldsItsLimitsBeyondItsRange)
{
    // Sums far outside the range, up to the float limits, as weights from a hostile document can
    // make them: each gives its limit, and NaN stays NaN.
    const float largest = std::numeric_limits<float>::max();
    const float infinity = std::numeric_limits<float>::infinity();
    for (const float u : {124.5f, 1e4f, 3e7f, 1.2e8f, 1e30f, largest, infinity})
    {
        for (const float sign : {1.0f, -1.0f})
        {
            const ExpParts e = exp2_of_sum(FloatPack::broadcast(sign * u));
            float sigmoid[FloatPack::size];
            float tanh[FloatPack::size];
            (pack(vector_constants.one) / sigmoid_denominator(e)).store(sigmoid);
            tanh_fraction_for_product(
                exp2_of_sum(FloatPack::broadcast(sign * u), exp2_tanh_exponent))
                .value()
                .store(tanh);
            // e^-z = 2^u: a large u is a sigmoid near 0 and a tanh of -1.
            if (sign > 0)
            {
                EXPECT_GE(sigmoid[0], 0.0f) << u;
                EXPECT_LT(sigmoid[0], 1e-37f) << u;
            }
            else
            {
                // A large negative sum makes 2^u vanish, so the sigmoid must be exactly 1.
                EXPECT_EQ(sigmoid[0], 1.0f) << -u;
            }
            EXPECT_EQ(tanh[0], -sign) << sign * u;
        }
    }
    float not_a_number[FloatPack::size];
    // NaN must survive the clamp and the exponential as NaN.
    exp2_value(FloatPack::broadcast(std::numeric_limits<float>::quiet_NaN())).store(not_a_number);
    EXPECT_TRUE(std::isnan(not_a_number[0]));
}

/** sigmoid x tanh as the LSTM cell forms it from the base-2 sums it keeps: for the hidden value,
    or for the cell, in its units of -2 log2 e. */
FloatPack lstm_product(FloatPack sigmoid_sum, FloatPack tanh_sum, bool in_cell_units)
{
    const Fraction tanh = tanh_fraction_for_product(exp2_of_sum(tanh_sum, exp2_tanh_exponent));
    // In cell units the tanh numerator is scaled by -2 log2 e ≈ -2.885, which is the same constant
    // as the test's reference unit -2 / ln 2.
    const FloatPack unit =
        in_cell_units ? pack(vector_constants.minus_two_log2_e) : pack(vector_constants.one);
    // Both factors stay as fractions until sigmoid_times joins them, which the sweeps test where
    // the denominators' product overflows.
    return sigmoid_times(sigmoid_denominator(exp2_of_sum(sigmoid_sum)),
                         {tanh.numerator * unit, tanh.denominator});
}

TEST(VectorActivations, TheLstmProductsKeepTheirBoundsToTheFloatLimits)
{
    // In the sums' own base-2 terms: e^-z = 2^u for the sigmoid, e^-2z = 2^u for tanh.
    const auto sigmoid = [](double u) { return 1.0 / (1.0 + std::exp2(u)); };
    // With e^-2z = 2^u, z = -u ln 2 / 2, so tanh(z) = -tanh(0.5 u ln 2).
    const auto tanh = [](double u) { return -std::tanh(0.5 * u * std::log(2.0)); };
    const float largest = std::numeric_limits<float>::max();
    const float smallest = std::numeric_limits<float>::denorm_min();
    // Zeros, denormals, the clamp points, the float limits, infinities and NaN.
    std::vector<float> ends{nan};
    for (const float u : {0.0f,
                          smallest,
                          1e-40f,
                          std::numeric_limits<float>::min(),
                          1.0f,
                          26.0f,
                          28.0f,
                          28.5f,
                          124.0f,
                          124.5f,
                          1e30f,
                          largest,
                          inf})
    {
        ends.push_back(u);
        ends.push_back(-u);
    }
    for (const bool in_cell_units : {false, true})
    {
        const double unit = in_cell_units ? -2.0 / std::log(2.0) : 1.0;
        const char* form = in_cell_units ? "in the cell's units" : "plain";
        // Where the denominators' product overflows, the product is 0: off by less than this.
        const double tiny = std::ldexp(std::fabs(unit), -100);
        // Each factor swept over a dense grid past its clamp point (124 for the sigmoid, 28 for
        // tanh), the other held where the denominators' product overflows, where either
        // saturates and in between.
        for (const float held : {-200.0f,
                                 -124.0f,
                                 -28.0f,
                                 -5.0f,
                                 -0.6f,
                                 0.0f,
                                 1.0f,
                                 26.0f,
                                 60.0f,
                                 99.0f,
                                 101.0f,
                                 124.0f,
                                 200.0f})
        {
            // The tanh sum is swept over ±40, past its clamp at 28, while the sigmoid sum is held.
            const auto tanhSwept = gridError(
                [=](float* data, int count) {
                    apply_by_packs(data, count, [=](FloatPack u) {
                        return lstm_product(FloatPack::broadcast(held), u, in_cell_units);
                    });
                },
                [&](double u) { return unit * sigmoid(held) * tanh(u); },
                40.0,
                tiny);
            // The sigmoid sum is swept over ±140, past its clamp at 124, while the tanh sum is
            // held.
            const auto sigmoidSwept = gridError(
                [=](float* data, int count) {
                    apply_by_packs(data, count, [=](FloatPack u) {
                        return lstm_product(u, FloatPack::broadcast(held), in_cell_units);
                    });
                },
                [&](double u) { return unit * sigmoid(u) * tanh(held); },
                140.0,
                tiny);
            EXPECT_LT(tanhSwept.relative, 1e-6) << form << ", sigmoid of " << held;
            EXPECT_LT(tanhSwept.absolute_below_tiny, tiny) << form << ", sigmoid of " << held;
            EXPECT_LT(sigmoidSwept.relative, 1e-6) << form << ", tanh of " << held;
            EXPECT_LT(sigmoidSwept.absolute_below_tiny, tiny) << form << ", tanh of " << held;
        }

        // Every end of either sum with every end of the other.
        for (const float a : ends)
            for (const float b : ends)
            {
                float product[FloatPack::size];
                lstm_product(FloatPack::broadcast(a), FloatPack::broadcast(b), in_cell_units)
                    .store(product);
                // With infinite sums the references saturate to 0, 1 or ±1, so the expectation is
                // NaN only when an input is NaN.
                const double expected = unit * sigmoid(a) * tanh(b);
                if (std::isnan(expected))
                    EXPECT_TRUE(std::isnan(product[0])) << form << ": " << a << ", " << b;
                else
                    EXPECT_NEAR(product[0], expected, 1e-6 * std::fabs(expected) + tiny)
                        << form << ": " << a << ", " << b;
            }
    }
}

TEST(VectorActivations, GateTanhBySigmoidWithinTheSumOfTheirBounds)
{
    const auto sigmoid = [](double v) { return 1.0 / (1.0 + std::exp(-v)); };
    // Each input swept over the grid with the other held, at values from where the shared
    // denominator overflows to where either factor saturates.
    for (const float held :
         {-120.0f, -70.0f, -20.0f, -3.0f, -0.4f, 0.0f, 0.7f, 5.0f, 25.0f, 120.0f})
    {
        const auto tanhSwept = gridError(
            [held](float* data, int count) {
                // The bottom half, the sigmoid input, is held at the same value for every element
                // while data, the tanh input, carries the grid.
                const std::vector<float> bottom(static_cast<std::size_t>(count), held);
                apply_tanh_times_sigmoid(data, bottom.data(), count);
            },
            [&](double v) { return std::tanh(v) * sigmoid(held); },
            30.0,
            2e-30);
        EXPECT_LT(tanhSwept.relative, 6e-7) << "sigmoid of " << held;
        EXPECT_LT(tanhSwept.absolute_below_tiny, 2e-30) << "sigmoid of " << held;

        const auto sigmoidSwept = gridError(
            [held](float* data, int count) {
                // Swapping roles: the grid moves to the bottom half and data is filled with the
                // held value.
                const std::vector<float> bottom(data, data + count);
                std::fill(data, data + count, held);
                apply_tanh_times_sigmoid(data, bottom.data(), count);
            },
            [&](double v) { return std::tanh(static_cast<double>(held)) * sigmoid(v); },
            120.0,
            2e-30);
        EXPECT_LT(sigmoidSwept.relative, 6e-7) << "tanh of " << held;
        EXPECT_LT(sigmoidSwept.absolute_below_tiny, 2e-30) << "tanh of " << held;
    }

    // NaN in either half passes, in whole registers and in the padded rest alike.
    float top[] = {nan, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, nan, 0.5f, 0.5f};
    const float bottom[] = {0.0f, nan, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, nan, 0.0f};
    // Elements 0 and 8 carry NaN in the tanh half and 1 and 9 in the sigmoid half, and index 10 is
    // an ordinary value in the rest beyond the whole registers.
    apply_tanh_times_sigmoid(top, bottom, 11);
    for (const int i : {0, 1, 8, 9})
        EXPECT_TRUE(std::isnan(top[i])) << i;
    // tanh(0.5) x sigmoid(0) = tanh(0.5) x 0.5.
    EXPECT_NEAR(top[10], std::tanh(0.5) * 0.5, 1e-7);
}

// The gate across columns gives what the gate column by column gives, bit for bit, and touches
// nothing but each column's top half and its place in the sum: channel counts that fill whole
// registers of either build and ones that do not, column strides with gaps, runs of registers
// that end inside a group.
TEST(VectorActivations, GateAcrossColumnsMatchesTheGateColumnByColumn)
{
    for (const int channels : {3, 8, 16, 24})
        for (const int columns : {1, 3, 7})
            for (const bool with_sum : {false, true})
            {
                // Each column holds the top half in rows 0 to channels - 1, the bottom half after
                // it, and then a gap of 3 floats.
                const long stride = 2 * channels + 3;
                // The sum's columns leave a gap of 2 floats after the channels, so any write past
                // a column's channels would show.
                const long sum_stride = channels + 2;
                std::vector<float> z(static_cast<std::size_t>(stride * columns));
                std::vector<float> sum(static_cast<std::size_t>(sum_stride * columns));
                for (std::size_t i = 0; i < z.size(); ++i)
                    z[i] = 4.0f * std::sin(0.7f * static_cast<float>(i));
                for (std::size_t i = 0; i < sum.size(); ++i)
                    sum[i] = 0.5f * std::cos(0.3f * static_cast<float>(i));

                auto expected_z = z;
                auto expected_sum = sum;
                // The reference gates column by column with the single-range function and, when
                // with_sum is set, adds each gated top value into the sum.
                for (int j = 0; j < columns; ++j)
                {
                    float* top = expected_z.data() + j * stride;
                    apply_tanh_times_sigmoid(top, top + channels, channels);
                    for (int i = 0; with_sum && i < channels; ++i)
                        expected_sum[static_cast<std::size_t>(j * sum_stride + i)] += top[i];
                }
                // A null sum pointer means nothing is accumulated.
                apply_tanh_times_sigmoid_columns(z.data(),
                                                 stride,
                                                 channels,
                                                 columns,
                                                 with_sum ? sum.data() : nullptr,
                                                 sum_stride);
                // Whole-vector equality compares every float with ==, so the gap floats must also
                // keep the values they were filled with.
                EXPECT_EQ(z, expected_z) << channels << " channels, " << columns << " columns";
                EXPECT_EQ(sum, expected_sum) << channels << " channels, " << columns << " columns";
            }
}

} // namespace
