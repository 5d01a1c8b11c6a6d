#include "model_architectures/lstm/LSTMCell.h"

#include "model_engine/activations/VectorActivations.h"

#include <algorithm>
#include <iterator>
#include <limits>

namespace neural::lstm
{
using simd::FloatPack;

namespace
{
/** Groups whose gate sums one pass keeps in registers: four registers each. */
constexpr int groups_per_pass = 3;
/** Groups whose activations run side by side once a frame's gate sums are stored. */
constexpr int activated_together = 4;

/** Scales that make a sum the base-2 exponent of its activation's e^-z: a sigmoid's, and a tanh's
    (the cell candidate's and the cell state's). */
constexpr double sigmoid_exponent_scale = -1.4426950408889634;
constexpr double tanh_exponent_scale = 2.0 * sigmoid_exponent_scale;

/** The scale of gate block gate's rows: the cell candidate (block 2) is the one tanh. */
constexpr double gate_exponent_scale(int gate) noexcept
{
    return gate == 2 ? tanh_exponent_scale : sigmoid_exponent_scale;
}

/** value x scale, kept finite: an infinite weight times a zero input, or an infinite cell state
    over a saturated forget gate's infinite denominator, would be NaN. */
float exponent_scaled(float value, double scale) noexcept
{
    constexpr double largest = std::numeric_limits<float>::max();
    return static_cast<float>(std::clamp(value * scale, -largest, largest));
}

/** sum[k] += column's k-th register x value. */
template <int Count>
[[gnu::always_inline]] inline void
add_column(FloatPack* sum, const float* weights, FloatPack value) noexcept
{
#pragma GCC unroll 12
    for (int k = 0; k < Count; ++k)
        sum[k] = multiply_add(FloatPack::load(weights + k * FloatPack::size), value, sum[k]);
}

/** sum[k] += column c's k-th register x x[c], for columns 0 .. columns - 1 of column_stride
    floats each. */
template <int Count>
inline void add_columns(
    FloatPack* sum, const float* weights, long column_stride, const float* x, int columns) noexcept
{
    for (int c = 0; c < columns; ++c, weights += column_stride)
        add_column<Count>(sum, weights, FloatPack::broadcast(x[c]));
}

/** sum[k] += column c's k-th register x x[c] over columns packed back to back, Count registers
    each, so that every weight's address is a constant offset from one pointer. x is 16-byte
    aligned. */
template <int Count>
inline void
add_packed_columns(FloatPack* sum, const float* weights, const float* x, int columns) noexcept
{
    constexpr long stride = Count * FloatPack::size;
    int c = 0;
    if constexpr (FloatPack::size == 4)
    {
        // Without AVX a broadcast takes a load and a shuffle; four from one aligned block take
        // one shuffle each.
        for (; c + 4 <= columns; c += 4, weights += 4 * stride)
        {
            add_column<Count>(sum, weights, FloatPack::broadcast_lane<0>(x + c));
            add_column<Count>(sum, weights + stride, FloatPack::broadcast_lane<1>(x + c));
            add_column<Count>(sum, weights + 2 * stride, FloatPack::broadcast_lane<2>(x + c));
            add_column<Count>(sum, weights + 3 * stride, FloatPack::broadcast_lane<3>(x + c));
        }
    }
    add_columns<Count>(sum, weights, stride, x + c, columns - c);
}
} // namespace

LSTMCell::LSTMCell(int input_size_, int hidden_size_)
    : input_size(input_size_)
    , hidden_size(hidden_size_)
    , group_count((hidden_size_ + lanes - 1) / lanes)
{
    const auto rows = static_cast<std::size_t>(Rows());
    const auto stride = static_cast<std::size_t>(HiddenStride());
    input_weights.assign(static_cast<std::size_t>(input_size) * rows, 0.0f);
    hidden_weights.assign(static_cast<std::size_t>(hidden_size) * rows, 0.0f);
    packed_bias.assign(rows, 0.0f);
    projected.assign(static_cast<std::size_t>(max_frames) * rows, 0.0f);
    hidden_states.assign(static_cast<std::size_t>(max_frames + 1) * stride, 0.0f);
    cell_state.assign(stride, 0.0f);
    gate_sums.assign(rows, 0.0f);
}

long LSTMCell::WeightCount(long input_size_, long hidden_size_) noexcept
{
    return 4 * hidden_size_ * (input_size_ + hidden_size_) + 6 * hidden_size_;
}

void LSTMCell::SetWeights(WeightCursor& cursor)
{
    // Checked up front so that a short list leaves the layer untouched and nothing past it is read.
    cursor.Require(static_cast<std::size_t>(WeightCount(input_size, hidden_size)));
    const long rows = Rows();
    for (int gate = 0; gate < 4; ++gate)
        for (int unit = 0; unit < hidden_size; ++unit)
        {
            const long row = PackedRow(gate, unit);
            for (int column = 0; column < input_size; ++column)
                input_weights[static_cast<std::size_t>(column * rows + row)] =
                    exponent_scaled(cursor.Next(), gate_exponent_scale(gate));
            for (int column = 0; column < hidden_size; ++column)
                hidden_weights[static_cast<std::size_t>(HiddenWeightIndex(gate, unit, column))] =
                    exponent_scaled(cursor.Next(), gate_exponent_scale(gate));
        }
    for (int gate = 0; gate < 4; ++gate)
        for (int unit = 0; unit < hidden_size; ++unit)
            packed_bias[static_cast<std::size_t>(PackedRow(gate, unit))] =
                exponent_scaled(cursor.Next(), gate_exponent_scale(gate));
    for (int j = 0; j < hidden_size; ++j)
        hidden_states[static_cast<std::size_t>(j)] = cursor.Next();
    for (int j = 0; j < hidden_size; ++j)
        cell_state[static_cast<std::size_t>(j)] =
            exponent_scaled(cursor.Next(), tanh_exponent_scale);
}

long LSTMCell::HiddenWeightIndex(int gate, int unit, int column) const noexcept
{
    const int group = unit / lanes;
    // The pass that sums this group's gates: whole passes first, then the rest.
    const int pass_first = group - group % groups_per_pass;
    const int pass_groups = std::min(group_count - pass_first, groups_per_pass);
    const long pass_start = static_cast<long>(pass_first) * 4 * lanes * hidden_size;
    return pass_start + static_cast<long>(column) * pass_groups * 4 * lanes + PackedRow(gate, unit)
           - static_cast<long>(pass_first) * 4 * lanes;
}

void LSTMCell::ProjectInputs(const float* inputs, int input_stride, int frames) noexcept
{
    constexpr int count = 4 * groups_per_pass;
    const long rows = Rows();
    for (int t = 0; t < frames; ++t)
    {
        const float* x = inputs + static_cast<std::ptrdiff_t>(t) * input_stride;
        float* out = projected.data() + t * rows;
        // Whole passes of registers, then single registers for the rest.
        long row = 0;
        for (; row + count * lanes <= rows; row += count * lanes)
        {
            FloatPack sum[count];
#pragma GCC unroll 12
            for (int k = 0; k < count; ++k)
                sum[k] = FloatPack::load(packed_bias.data() + row + k * lanes);
            add_columns<count>(sum, input_weights.data() + row, rows, x, input_size);
#pragma GCC unroll 12
            for (int k = 0; k < count; ++k)
                sum[k].store(out + row + k * lanes);
        }
        for (; row < rows; row += lanes)
        {
            FloatPack sum = FloatPack::load(packed_bias.data() + row);
            add_columns<1>(&sum, input_weights.data() + row, rows, x, input_size);
            sum.store(out + row);
        }
    }
}

template <int Groups>
[[gnu::always_inline]] inline void LSTMCell::SumGroups(int first_group,
                                                       const float* frame_inputs,
                                                       const float* projected_frame,
                                                       const float* hidden_before,
                                                       FloatPack* sum) noexcept
{
    constexpr int count = 4 * Groups;
    const long offset = static_cast<long>(first_group) * 4 * lanes;
    if (input_size == 1)
    {
        // A mono input, the usual case: the bias and the input's product start the sums here,
        // where they do not wait on the hidden state and fill the step's idle slots.
        const FloatPack sample = FloatPack::broadcast(*frame_inputs);
#pragma GCC unroll 12
        for (int k = 0; k < count; ++k)
            sum[k] =
                multiply_add(FloatPack::load_aligned(input_weights.data() + offset + k * lanes),
                             sample,
                             FloatPack::load_aligned(packed_bias.data() + offset + k * lanes));
    }
    else
    {
#pragma GCC unroll 12
        for (int k = 0; k < count; ++k)
            sum[k] = FloatPack::load_aligned(projected_frame + offset + k * lanes);
    }
    add_packed_columns<count>(
        sum, hidden_weights.data() + offset * hidden_size, hidden_before, hidden_size);
}

template <int Groups>
[[gnu::always_inline]] inline void LSTMCell::StoreSums(int first_group,
                                                       const float* frame_inputs,
                                                       const float* projected_frame,
                                                       const float* hidden_before) noexcept
{
    FloatPack sum[4 * Groups];
    SumGroups<Groups>(first_group, frame_inputs, projected_frame, hidden_before, sum);
    float* stored = gate_sums.data() + static_cast<long>(first_group) * 4 * lanes;
#pragma GCC unroll 12
    for (int k = 0; k < 4 * Groups; ++k)
        sum[k].store(stored + k * lanes);
}

template <int Groups>
[[gnu::always_inline]] inline void LSTMCell::StepInRegisters(const float* frame_inputs,
                                                             const float* projected_frame,
                                                             const float* hidden_before,
                                                             float* hidden_after) noexcept
{
    FloatPack sum[4 * Groups];
    SumGroups<Groups>(0, frame_inputs, projected_frame, hidden_before, sum);
    // One group at a time: the sums already fill most registers, and side by side the groups'
    // chains would spill.
#pragma GCC unroll 3
    for (int g = 0; g < Groups; ++g)
        ActivateGroups<1>(g, sum + 4 * g, hidden_after);
}

template <int Groups>
[[gnu::always_inline]] inline void
LSTMCell::ActivateGroups(int first_group, const FloatPack* sum, float* hidden_after) noexcept
{
    using namespace activations;
    constexpr int gates = 4 * Groups;
    // Every gate's exponential side by side, then every cell's: two layers of independent chains.
    // The gate sums and the cell states come as base-2 exponents of their e^-z (the weights and
    // the state are kept scaled), which spares the exponentials their scaling and most of their
    // range reduction. Without AVX sixteen registers cannot hold every chain and some values
    // spill; four or eight at a time, or one after another, spare the spills but lose more to the
    // chains' latency. The sigmoids' exponents are clamped to +-124 and the tanh's to
    // [-124, 28], where tanh is -1 already: the products below then never lose more than 2^-100
    // (sigmoid_times).
    FloatPack exponent[gates];
#pragma GCC unroll 16
    for (int k = 0; k < gates; ++k)
        exponent[k] = k % 4 == 2 ? exp2_tanh_exponent(sum[k]) : exp2_exponent(sum[k]);
    ExpParts gate_parts[gates];
    exp2_parts<gates>(exponent, gate_parts);

    // The sigmoids as their denominators and tanh as a fraction: each product below then takes
    // one division.
    FloatPack output_gate[Groups];
    FloatPack cell_exponent[Groups];
#pragma GCC unroll 4
    for (int g = 0; g < Groups; ++g)
    {
        const ExpParts* parts = gate_parts + 4 * g;
        const FloatPack input_gate = sigmoid_denominator(parts[0]);
        const FloatPack forget_gate = sigmoid_denominator(parts[1]);
        const Fraction candidate = tanh_fraction_for_product(parts[2]);
        output_gate[g] = sigmoid_denominator(parts[3]);
        // The candidate takes the cell's scale beside the chain from the old state to the new.
        // The state never overflows: |c / forget| <= |c|, and the product adds at most 2.9.
        float* stored = cell_state.data() + (first_group + g) * lanes;
        const FloatPack cell =
            FloatPack::load_aligned(stored) / forget_gate
            + sigmoid_times(input_gate,
                            {candidate.numerator * pack(vector_constants.minus_two_log2_e),
                             candidate.denominator});
        cell.store(stored);
        cell_exponent[g] = exp2_tanh_exponent(cell);
    }
    ExpParts cell_parts[Groups];
    exp2_parts<Groups>(cell_exponent, cell_parts);
#pragma GCC unroll 4
    for (int g = 0; g < Groups; ++g)
        sigmoid_times(output_gate[g], tanh_fraction_for_product(cell_parts[g]))
            .store(hidden_after + (first_group + g) * lanes);
}

template <int Groups>
[[gnu::always_inline]] inline void LSTMCell::ActivateStored(int first_group,
                                                            float* hidden_after) noexcept
{
    FloatPack sum[4 * Groups];
    const float* stored = gate_sums.data() + static_cast<long>(first_group) * 4 * lanes;
#pragma GCC unroll 16
    for (int k = 0; k < 4 * Groups; ++k)
        sum[k] = FloatPack::load_aligned(stored + k * lanes);
    ActivateGroups<Groups>(first_group, sum, hidden_after);
}

template <int Groups>
void LSTMCell::StepFrames(const float* inputs, int input_stride, int frames) noexcept
{
    const int groups = Groups > 0 ? Groups : group_count;
    const int stride = HiddenStride();
    for (int t = 0; t < frames; ++t)
    {
        const float* frame_inputs = inputs + static_cast<std::ptrdiff_t>(t) * input_stride;
        const float* projected_frame = projected.data() + t * Rows();
        const float* before = hidden_states.data() + t * stride;
        float* after = hidden_states.data() + (t + 1) * stride;
        // Up to one pass of groups: the sums stay in registers.
        switch (groups)
        {
        case 1:
            StepInRegisters<1>(frame_inputs, projected_frame, before, after);
            continue;
        case 2:
            StepInRegisters<2>(frame_inputs, projected_frame, before, after);
            continue;
        case 3:
            StepInRegisters<3>(frame_inputs, projected_frame, before, after);
            continue;
        default:
            break;
        }
        // More: every gate sum of the frame first, then the activations of every group, so that
        // the groups' activations overlap one another instead of each waiting on later products.
        int group = 0;
        for (; group + groups_per_pass <= groups; group += groups_per_pass)
            StoreSums<groups_per_pass>(group, frame_inputs, projected_frame, before);
        if (groups - group == 2)
            StoreSums<2>(group, frame_inputs, projected_frame, before);
        else if (groups - group == 1)
            StoreSums<1>(group, frame_inputs, projected_frame, before);
        for (group = 0; group + activated_together <= groups; group += activated_together)
            ActivateStored<activated_together>(group, after);
        switch (groups - group)
        {
        case 3:
            ActivateStored<3>(group, after);
            break;
        case 2:
            ActivateStored<2>(group, after);
            break;
        case 1:
            ActivateStored<1>(group, after);
            break;
        default:
            break;
        }
    }
}

void LSTMCell::Step(const float* inputs, int input_stride, int frames) noexcept
{
    if (input_size > 1)
        ProjectInputs(inputs, input_stride, frames);
    // The usual widths get a frame loop of their own, free of per-frame branches on the width.
    using FrameLoop = void (LSTMCell::*)(const float*, int, int) noexcept;
    static constexpr FrameLoop frame_loops[] = {&LSTMCell::StepFrames<0>,
                                                &LSTMCell::StepFrames<1>,
                                                &LSTMCell::StepFrames<2>,
                                                &LSTMCell::StepFrames<3>,
                                                &LSTMCell::StepFrames<4>,
                                                &LSTMCell::StepFrames<5>,
                                                &LSTMCell::StepFrames<6>};
    const int widest = static_cast<int>(std::size(frame_loops)) - 1;
    (this->*frame_loops[group_count <= widest ? group_count : 0])(inputs, input_stride, frames);
    const int stride = HiddenStride();
    std::copy_n(hidden_states.begin() + frames * stride, stride, hidden_states.begin());
}
} // namespace neural::lstm
