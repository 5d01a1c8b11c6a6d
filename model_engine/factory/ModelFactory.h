#pragma once

#include "dsp/DSP.h"
#include "factory/ModelData.h"

#include <memory>
#include <nlohmann/json.hpp>

namespace neural
{
/** Checks the version, parses data.config with the registered parser of data.architecture, creates
    the model (data.weights are moved into it) and writes the metadata levels into it. Throws
    std::runtime_error "No config parser registered for architecture: " + name, and passes the
    parser's and Create's exceptions through. Allocates; not for the audio thread. [message thread]
 */
std::unique_ptr<DSP> build_model(ModelData& data);

/** Reads a model document ("version", "architecture", "config", "weights", optional "metadata" and
    "sample_rate") and builds it with build_model. A document without "weights" throws
    std::runtime_error "Corrupted model file is missing weights."; one without "version",
    "architecture" or "config" throws std::runtime_error naming the key. [message thread] */
std::unique_ptr<DSP> build_model_from_json(const nlohmann::json& document);
} // namespace neural
