#pragma once

#include "model_engine/activations/Activation.h"
#include "model_engine/activations/ActivationConfig.h"

#include <memory>
#include <string>
#include <unordered_map>

namespace neural::activations
{
/** Shares a static object through a pointer whose deleter does nothing. */
std::shared_ptr<Activation> make_singleton_ptr(Activation& activation);

/** The eleven process-wide parameterless (or default-parameter) activations by name. Read-only;
    its singletons are never freed. [any thread] */
const std::unordered_map<std::string, std::shared_ptr<Activation>>& activation_registry();

/** The object for a parsed selection: the registry's singleton for parameterless kinds (and for
    LeakyReLU without a slope), a new object otherwise, an empty pointer for an unknown type value.
    A PReLU with an empty slope list throws std::invalid_argument. May allocate. [message thread] */
std::shared_ptr<Activation> make_activation(const ActivationConfig& config);

/** As above, and refuses (std::invalid_argument) a PReLU whose slope count is neither 1 nor
    channels, for layers that know their channel count. [message thread] */
std::shared_ptr<Activation> make_activation(const ActivationConfig& config, int channels);
} // namespace neural::activations

namespace neural
{
using activations::make_activation;
} // namespace neural
