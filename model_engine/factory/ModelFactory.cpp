/*
 * Turns a model document into a DSP. Every entry point ends in build, which opens a BuildScope and
 * checks the version. It then reads the optional loudness and level metadata and finds the parser
 * registered for the architecture. It parses the config, creates the model from the weights and
 * checks its prewarm against the budget. Finally it copies the metadata onto the model. The JSON
 * entry points take version, config, architecture, metadata and sample rate from the document;
 * build_model takes them from a ModelData and moves its weights out.
 */
#include "model_engine/factory/ModelFactory.h"

#include "model_engine/factory/BuildScope.h"
#include "model_engine/factory/Registry.h"
#include "model_engine/factory/RequiredMember.h"
#include "model_engine/factory/VersionCheck.h"

#include <stdexcept>

namespace neural
{
namespace
{
constexpr const char* document_owner = "Model document";

// What both factory entry points build from. The config is referred to, never copied: a chain
// nested n deep would otherwise copy its innermost document n times.
struct DocumentParts
{
    // These are references, so a DocumentParts must not outlive what it refers to; build uses them
    // only during the call.
    const std::string& version;
    const std::string& architecture;
    const nlohmann::json& config;
    const nlohmann::json& metadata;
    double expected_sample_rate;
};

std::unique_ptr<DSP> build(const DocumentParts& parts, std::vector<float> weights)
{
    // The scope opens before any work, so the depth limit applies first. Models built inside
    // Create nest within it and share its claimed total.
    const BuildScope scope;
    // Both entry paths are checked here, build_model included, which does not go through
    // checked_version.
    check_model_version(parts.version);

    std::optional<double> loudness;
    std::optional<double> inputLevel;
    std::optional<double> outputLevel;
    // Metadata is read before anything is built, so a non-numeric level throws before weights are
    // consumed.
    if (!parts.metadata.is_null())
    {
        loudness = read_metadata_number(parts.metadata, "loudness");
        inputLevel = read_metadata_number(parts.metadata, "input_level_dbu");
        outputLevel = read_metadata_number(parts.metadata, "output_level_dbu");
    }

    const auto& registry = config_parser_registry();
    const auto parser = registry.find(parts.architecture);
    if (parser == registry.end())
        throw std::runtime_error("No config parser registered for architecture: "
                                 + parts.architecture);

    // The parser gets the config by reference; the document is not copied.
    auto config = parser->second(parts.config, parts.expected_sample_rate);
    if (config == nullptr)
        throw std::runtime_error("Config parser returned no configuration for architecture: "
                                 + parts.architecture);
    // The weights are moved, so the flat list reaches the architecture without a copy.
    auto model = config->Create(std::move(weights), parts.expected_sample_rate);
    if (model == nullptr)
        throw std::runtime_error("Architecture created no model: " + parts.architecture);
    // The architectures check their own before they build; this holds for any that does not.
    require_prewarm_within_budget(model->PrewarmSampleCount(), parts.architecture.c_str());

    if (loudness)
    {
        model->loudness = *loudness;
        model->has_loudness = true;
    }
    if (inputLevel)
    {
        // The levels are narrowed to the model's float fields; loudness stays a double.
        model->input_level_dbu = static_cast<float>(*inputLevel);
        model->has_input_level = true;
    }
    if (outputLevel)
    {
        model->output_level_dbu = static_cast<float>(*outputLevel);
        model->has_output_level = true;
    }
    return model;
}

/** The document's "version", once the version check has passed it. */
std::string checked_version(const nlohmann::json& document)
{
    // get<std::string> raises the JSON library's type error when "version" is not a string.
    auto version = required_member(document, document_owner, "version").get<std::string>();
    check_model_version(version);
    return version;
}

std::unique_ptr<DSP> build_document(const nlohmann::json& document,
                                    const std::string& version,
                                    const nlohmann::json& config,
                                    std::vector<float> weights)
{
    const auto architecture =
        required_member(document, document_owner, "architecture").get<std::string>();
    // A null default leaves metadata null when it is absent, and build then skips the metadata
    // reads.
    const auto metadata = read_metadata(document, nullptr);
    // An absent rate becomes -1.0, the same value ModelData uses.
    const double rate =
        document.contains("sample_rate") ? document["sample_rate"].get<double>() : -1.0;
    return build({version, architecture, config, metadata, rate}, std::move(weights));
}
} // namespace

std::unique_ptr<DSP> build_model(ModelData& data)
{
    return build(
        {data.version, data.architecture, data.config, data.metadata, data.expected_sample_rate},
        std::move(data.weights));
}

std::unique_ptr<DSP> build_model_from_json(const nlohmann::json& document)
{
    const auto version = checked_version(document);
    const auto& config = required_member(document, document_owner, "config");
    // The explicit test gives a missing weight list its own message before conversion.
    if (!document.contains("weights"))
        throw std::runtime_error("Corrupted model file is missing weights.");
    // A list of anything but numbers raises the JSON library's type error here.
    auto weights = document["weights"].get<std::vector<float>>();
    return build_document(document, version, config, std::move(weights));
}

// This overload uses the caller's weights, and the document's "weights" member is never read.
std::unique_ptr<DSP> build_model_from_json(const nlohmann::json& document,
                                           std::vector<float> weights)
{
    const auto version = checked_version(document);
    const auto& config = required_member(document, document_owner, "config");
    return build_document(document, version, config, std::move(weights));
}
} // namespace neural
