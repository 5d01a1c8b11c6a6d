#pragma once

#include "model_engine/wavenet/SplitActivation.h"

namespace neural::wavenet
{
/** Blended activation of a 2B-row signal z: with x the raw top half, p = primary(x) and
    a = secondary(bottom), the top half becomes a x p + (1 - a) x x element by element; a = 1 gives
    the activation, a = 0 passes x through. The bottom half is left as it was. */
class BlendingActivation : public SplitActivation
{
public:
    using SplitActivation::SplitActivation;

    /** Blends the first num_frames columns of z (2B rows) in place. Allocates nothing.
        [audio thread] */
    void Apply(Eigen::MatrixXf& z, int num_frames);
};
} // namespace neural::wavenet
