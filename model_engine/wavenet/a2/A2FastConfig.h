#pragma once

#include "model_engine/factory/ModelConfig.h"

#include <memory>
#include <nlohmann/json.hpp>

namespace neural::wavenet::a2_fast
{
/** The one registered parser of the architecture "WaveNet". A config whose layer arrays declare the
    slimming method "slice_channels_uniform" becomes a slimmable WaveNet configuration; one that
    passes matches_a2_shape becomes the A2 configuration (the hand-written 8- or 3-channel model);
    any other is read by parse_wavenet_config into the general WaveNet configuration. Throws
    std::runtime_error "SlimmableWavenet: unsupported slimmable method '" + method + "'" for another
    non-empty method, and passes the general parser's errors through. [message thread] */
std::unique_ptr<ModelConfig> create_a2_fast_config(const nlohmann::json& config,
                                                   double expected_sample_rate);
} // namespace neural::wavenet::a2_fast
