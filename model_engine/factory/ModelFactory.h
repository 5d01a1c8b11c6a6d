#pragma once

#include "model_engine/dsp/DSP.h"
#include "model_engine/factory/ModelData.h"

#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

namespace neural
{
/** Checks the version, parses data.config with the registered parser of data.architecture, creates
    the model (data.weights are moved into it) and writes the metadata levels into it. Throws
    std::runtime_error "No config parser registered for architecture: " + name, and passes the
    parser's and Create's exceptions through. Allocates; not for the audio thread. [message thread]
 */
std::unique_ptr<DSP> build_model(ModelData& data);

/** Reads a model document ("version", "architecture", "config", "weights", optional "metadata" and
    "sample_rate") and builds it like build_model, reading the config in place. A document without
    "weights" throws std::runtime_error "Corrupted model file is missing weights."; one without
    "version", "architecture" or "config" throws std::runtime_error "Model document is missing
    \"<key>\"". Documents nested deeper than the budget's nesting depth, and models past its
    memory or prewarm limits, are refused before they are built. [message thread] */
std::unique_ptr<DSP> build_model_from_json(const nlohmann::json& document);

/** The same for a document whose weights are kept apart from it (its "weights" member, if any, is
    not read): the owner hands them in. [message thread] */
std::unique_ptr<DSP> build_model_from_json(const nlohmann::json& document,
                                           std::vector<float> weights);
} // namespace neural
