#pragma once

#include <vector>

namespace neural::slimmable_wavenet
{
/** Copies the leading out_kept rows and in_kept columns of a dense out_full x in_full block
    (row-major, taps values per entry, all kept for a surviving entry) from the cursor into out,
   then, with has_bias, the first out_kept of its out_full biases. The cursor ends behind the block;
    nothing is read when out_full <= 0. [message thread] */
void slice_weight_block(const float*& cursor,
                        int in_full,
                        int out_full,
                        int in_kept,
                        int out_kept,
                        bool has_bias,
                        std::vector<float>& out,
                        int taps = 1);
} // namespace neural::slimmable_wavenet
