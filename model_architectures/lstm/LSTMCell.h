#pragma once

#include "model_engine/layers/WeightCursor.h"
#include "model_engine/simd/AlignedFloats.h"
#include "model_engine/simd/FloatPack.h"

#include <vector>

namespace neural::lstm
{
/** One LSTM layer stepped once per sample, a run of frames per call. Gate rows come in four blocks
    of H: input i | forget f | cell candidate g | output o.

    The gate weights are stored for the register kernels: hidden units go in groups of one
    register's width V (the last group padded with zero weights), and each column holds, per group,
    the four gates' rows of that group side by side:

        column c:  | i(g0) f(g0) g(g0) o(g0) | i(g1) f(g1) g(g1) o(g1) | ...   each V floats

    so that one broadcast of column c's value feeds four independent multiply-adds per group, and
    the gates of a group leave the product as whole registers, ready for the activations. The
    hidden columns are summed in passes of up to three groups, and each pass's columns lie back to
    back (its rows of column 0, then of column 1, ...), so that every weight of a pass sits at a
    constant offset from one pointer.

    The input columns do not depend on the hidden state. A mono input's part (with the bias)
    starts each frame's sums; a wider input's is computed for all frames of a run before the
    recurrence. The recurrence then waits only on the hidden columns and the activations from one
    frame to the next. Up to three groups keep their sums in registers and activate one group
    after another. A wider layer stores every sum of the frame first and then activates four
    groups side by side, so that no group's activations wait behind another pass's products.

    Every gate's weights and bias come scaled by -log2 e (-2 log2 e for the candidate's tanh), and
    the cell state by -2 log2 e, so that a sum is the base-2 exponent of its activation's e^-z:
    the exponentials start from it without a multiply, and split it exactly.

    Without fused multiply-adds every product is a multiply and an add, and the adds share two
    pipes with the clamps' min and max, so the baseline build's count of adds, not their order,
    sets its floor: at hidden 16 the recurrence alone takes 256 adds (128 cycles) a frame. */
class LSTMCell
{
public:
    /** Frames one call of Step takes at most. */
    static constexpr int max_frames = 32;

    /** Zeroed layer of input width input_size and hidden_size H. Allocates. [message thread] */
    LSTMCell(int input_size, int hidden_size);

    /** Reads weights (row by row, inputs then hidden columns), bias, initial h and initial c.
        Throws WeightUnderrun, reading nothing past the end. [message thread] */
    void SetWeights(WeightCursor& weights);

    /** Steps once per frame for frames (1 .. max_frames) frames; frame t's input_size values start
        at inputs + t x input_stride. Afterwards HiddenAfter(t) is the hidden state after frame t.
        Allocates nothing. [audio thread] */
    void Step(const float* inputs, int input_stride, int frames) noexcept;

    /** The hidden state after frame t of the last Step, H values (the padding after them may
        hold NaN); consecutive frames lie HiddenStride() apart. */
    const float* HiddenAfter(int t) const noexcept
    {
        return hidden_states.data() + static_cast<std::ptrdiff_t>(t + 1) * HiddenStride();
    }
    int HiddenStride() const noexcept { return group_count * lanes; }
    /** The current hidden state, H values. */
    const float* Hidden() const noexcept { return hidden_states.data(); }
    int HiddenSize() const noexcept { return hidden_size; }

    /** Weights the layer reads: 4H(I + H) + 6H. */
    static long WeightCount(long input_size, long hidden_size) noexcept;

private:
    static constexpr int lanes = simd::FloatPack::size;

    /** Index of gate row (gate block, unit) within one column of the packed weights. */
    static long PackedRow(int gate, int unit) noexcept
    {
        return static_cast<long>(unit / lanes) * 4 * lanes + gate * lanes + unit % lanes;
    }
    /** Index of a hidden column's weight for gate row (gate, unit) in hidden_weights. */
    long HiddenWeightIndex(int gate, int unit, int column) const noexcept;
    long Rows() const noexcept { return static_cast<long>(group_count) * 4 * lanes; }

    /** projected[t] = bias + input columns x frame t's inputs, for every frame. */
    void ProjectInputs(const float* inputs, int input_stride, int frames) noexcept;
    /** Gate sums of Groups groups from first_group on (4 x Groups registers), from the frame's
        mono input or its projected inputs, and the hidden state before. */
    template <int Groups>
    void SumGroups(int first_group,
                   const float* frame_inputs,
                   const float* projected_frame,
                   const float* hidden_before,
                   simd::FloatPack* sum) noexcept;
    /** SumGroups into gate_sums. */
    template <int Groups>
    void StoreSums(int first_group,
                   const float* frame_inputs,
                   const float* projected_frame,
                   const float* hidden_before) noexcept;
    /** Step's frame loop for a layer of Groups groups (0: group_count, read at run time). */
    template <int Groups>
    void StepFrames(const float* inputs, int input_stride, int frames) noexcept;
    /** A whole frame's step for a layer of Groups groups, the sums held in registers. */
    template <int Groups>
    void StepInRegisters(const float* frame_inputs,
                         const float* projected_frame,
                         const float* hidden_before,
                         float* hidden_after) noexcept;
    /** Cell states and new hidden states of Groups groups from first_group on, from their gate
        sums. */
    template <int Groups>
    void ActivateGroups(int first_group, const simd::FloatPack* sum, float* hidden_after) noexcept;
    /** ActivateGroups on the sums in gate_sums. */
    template <int Groups>
    void ActivateStored(int first_group, float* hidden_after) noexcept;

    /** I columns of Rows() values. */
    simd::AlignedFloats input_weights;
    /** H columns of Rows() values, pass by pass (HiddenWeightIndex). */
    simd::AlignedFloats hidden_weights;
    /** Rows() values, in the packed row order. */
    simd::AlignedFloats packed_bias;
    /** max_frames x Rows(): the bias and input part of each frame's gate sums (inputs wider
        than one). */
    simd::AlignedFloats projected;
    /** (max_frames + 1) x HiddenStride(): the state before the run, then the state after each of
        its frames; the last one moves to the front when the run ends. Padded units have zero
        weights: they stay 0, but an infinite input makes them NaN (0 x inf). Every
        buffer starts on a cache line, so that no register's store or load is split: a split
        store would not forward the hidden state to the next frame's loads. */
    simd::AlignedFloats hidden_states;
    /** H values padded to whole groups, each c x -2 log2 e: the base-2 exponent of its tanh's
        e^-2c. */
    simd::AlignedFloats cell_state;
    /** Rows() values: one frame's gate sums. */
    simd::AlignedFloats gate_sums;
    int input_size;
    int hidden_size;
    int group_count;
};
} // namespace neural::lstm
