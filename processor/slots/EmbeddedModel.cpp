/*
 * Exposes the two models compiled into the plug-in as one static table, whose document and weight
 * pointers come from externally defined data, and looks entries up by exact name.
 */
#include "processor/slots/EmbeddedModel.h"

#include <array>
#include <cstring>

// Defined by the generated source of the zorvek_model_data target (resources/models).
namespace zorvek::model_data
{
extern const char* const PrimaryDocument;
extern const float* const PrimaryWeights;
extern const int PrimaryWeightCount;
extern const char* const BufferedBypassDocument;
extern const float* const BufferedBypassWeights;
extern const int BufferedBypassWeightCount;
} // namespace zorvek::model_data

namespace zorvek
{
std::span<const EmbeddedModel> embeddedModels() noexcept
{
    // A function-local static, built on the first call; the returned span refers to it for the
    // rest of the program.
    static const std::array<EmbeddedModel, 2> table{{
        {"Primary",
         model_data::PrimaryDocument,
         model_data::PrimaryWeights,
         model_data::PrimaryWeightCount},
        {"BufferedBypass",
         model_data::BufferedBypassDocument,
         model_data::BufferedBypassWeights,
         model_data::BufferedBypassWeightCount},
    }};
    return table;
}

const EmbeddedModel* findEmbeddedModel(std::span<const EmbeddedModel> table,
                                       const char* name) noexcept
{
    // A null name finds nothing rather than reaching strcmp; with duplicate names the first match
    // is returned.
    if (name == nullptr)
        return nullptr;
    for (const auto& entry : table)
        if (std::strcmp(entry.name, name) == 0)
            return &entry;
    return nullptr;
}
} // namespace zorvek
