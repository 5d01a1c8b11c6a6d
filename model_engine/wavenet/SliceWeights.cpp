/*
 * Walks one dense weight block through a shared cursor, copying only the kept leading rows,
 * columns and biases, so that successive calls consume consecutive blocks of one flat weight list.
 */
#include "model_engine/wavenet/SliceWeights.h"

namespace neural::slimmable_wavenet
{
void slice_weight_block(const float*& cursor,
                        int in_full,
                        int out_full,
                        int in_kept,
                        int out_kept,
                        bool has_bias,
                        std::vector<float>& out,
                        int taps)
{
    if (out_full <= 0)
        return;
    // Example: in_full 3, out_full 2, in_kept 2, out_kept 1, taps 1, with bias: copies two weights
    // and bias 0, and moves the cursor by 3 x 2 + 2 = 8.
    for (int o = 0; o < out_full; ++o)
    {
        if (o >= out_kept)
        {
            cursor += static_cast<long>(in_full) * taps;
            continue;
        }
        for (int i = 0; i < in_full; ++i, cursor += taps)
            if (i < in_kept)
                out.insert(out.end(), cursor, cursor + taps);
    }
    if (has_bias)
    {
        out.insert(out.end(), cursor, cursor + out_kept);
        cursor += out_full;
    }
}
} // namespace neural::slimmable_wavenet
