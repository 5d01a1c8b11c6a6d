#pragma once

// The reference of each architecture, built from its "config", the document's weights and its
// "sample_rate" (-1 when absent). Used by the dispatcher in ReferenceFactory.cpp.

#include "tests/differential/ReferenceModel.h"
#include "tests/differential/WeightStream.h"

#include <memory>
#include <nlohmann/json.hpp>

namespace differential::reference
{
/** "WaveNet": the general model, or the slimmable one when a layer array asks to be sliced. */
template <typename T>
std::unique_ptr<Model<T>>
build_wavenet(const nlohmann::json& config, WeightStream& weights, double sample_rate);
template <typename T>
std::unique_ptr<Model<T>>
build_lstm(const nlohmann::json& config, WeightStream& weights, double sample_rate);
template <typename T>
std::unique_ptr<Model<T>>
build_linear(const nlohmann::json& config, WeightStream& weights, double sample_rate);
template <typename T>
std::unique_ptr<Model<T>>
build_convnet(const nlohmann::json& config, WeightStream& weights, double sample_rate);
/** "Sequential": children are complete documents with weights of their own. */
template <typename T>
std::unique_ptr<Model<T>> build_sequential(const nlohmann::json& config, double sample_rate);
/** "SlimmableContainer": the same for the submodels. */
template <typename T>
std::unique_ptr<Model<T>> build_container(const nlohmann::json& config, double sample_rate);
} // namespace differential::reference
