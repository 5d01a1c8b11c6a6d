#pragma once

#include "model_engine/layers/LayerSizing.h"
#include "model_engine/wavenet/LayerArrayParams.h"
#include "model_engine/wavenet/WaveNetConfig.h"

#include <optional>
#include <vector>

namespace neural::wavenet
{
/** What a WaveNet with in_channels inputs, these layer arrays and the optional post-stack head
    needs, following its flat weight order (head_scale included) and the storage of its layers;
    condition_channels is the conditioning model's out_channels (0 without one), whose own state
    is not included. Allocates nothing. [any thread] */
LayerSizing size_wavenet(int in_channels,
                         const std::vector<LayerArrayParams>& arrays,
                         const std::optional<PostStackHeadConfig>& head,
                         int condition_channels);
} // namespace neural::wavenet
