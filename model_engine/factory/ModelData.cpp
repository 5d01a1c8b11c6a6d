#include "model_engine/factory/ModelData.h"

#include <string>

namespace neural
{
nlohmann::json read_metadata(const nlohmann::json& document, nlohmann::json default_value)
{
    return document.value("metadata", std::move(default_value));
}

std::optional<double> read_metadata_number(const ModelData& data, const std::string& key)
{
    return read_metadata_number(data.metadata, key);
}

std::optional<double> read_metadata_number(const nlohmann::json& metadata, const std::string& key)
{
    if (!metadata.is_object())
        return std::nullopt;
    const auto member = metadata.find(key);
    if (member == metadata.end() || member->is_null())
        return std::nullopt;
    // The library's own conversion would also take a boolean; a level must be a real number.
    if (!member->is_number())
        throw nlohmann::json::type_error::create(
            302, std::string("type must be number, but is ") + member->type_name(), &*member);
    return member->get<double>();
}
} // namespace neural
