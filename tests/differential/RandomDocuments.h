#pragma once

#include "tests/differential/Random.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace differential
{
/** The model kinds the differential test covers, each a family of documents. */
enum class Architecture
{
    wavenet,
    slimmable_wavenet,
    /** WaveNet documents of the fixed shape the factory hands to its hand-written model. */
    a2,
    lstm,
    convnet,
    linear,
    sequential,
    container,
};

const char* name(Architecture architecture);
/** The family of a name given by name(); none for another text. */
std::optional<Architecture> architecture_named(const std::string& text);

/** A random valid model document of the family, with a weight list of the right length drawn
    to match (WeightStream). Shapes, activations (every kind, with parameters), gating, FiLM
    stages, groups, dilations, kernel sizes, heads, conditioning models, slimmable widths,
    impulse-response lengths and methods, batch normalisation, chains and containers of mixed
    children all vary; sizes stay small enough for a plain reference to run quickly. */
nlohmann::json random_document(Architecture architecture, Random& random);
} // namespace differential
