/*
 * Mixes z's raw top rows with the primary result, weighted per element by the secondary result: a
 * = 0.25, p = 1, x = 0 gives 0.25.
 */
#include "model_engine/wavenet/BlendingActivation.h"

namespace neural::wavenet
{
void BlendingActivation::Apply(Eigen::MatrixXf& z, int num_frames)
{
    ActivateHalves(z, num_frames);
    auto raw = z.topRows(channels).leftCols(num_frames);
    const auto p = primary.leftCols(num_frames).array();
    const auto a = secondary.leftCols(num_frames).array();
    raw.array() = a * p + (1.0f - a) * raw.array();
}
} // namespace neural::wavenet
