#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace neural
{
/** One model document, read apart; the factory moves the weights out. */
struct ModelData
{
    std::string version;
    std::string architecture;
    nlohmann::json config;
    /** Copy of "metadata", or null when absent. */
    nlohmann::json metadata;
    std::vector<float> weights;
    /** "sample_rate" in Hz, or -1.0 when absent. */
    double expected_sample_rate = -1.0;
};

/** The document's "metadata" when present, else default_value. A document that is not an object
    raises the JSON library's type error 306. [any thread] */
nlohmann::json read_metadata(const nlohmann::json& document, nlohmann::json default_value);

/** The metadata member key when data.metadata is an object holding a non-null key; a value that is
    not a number raises the JSON library's type error 302. [any thread] */
std::optional<double> read_metadata_number(const ModelData& data, const std::string& key);
/** The same for a "metadata" value read in place. [any thread] */
std::optional<double> read_metadata_number(const nlohmann::json& metadata, const std::string& key);
} // namespace neural
