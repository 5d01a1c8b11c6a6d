// Feeds model documents to the factory and runs whatever model results. An input that starts like
// JSON text is read as a document; any other input drives a generator that writes documents of
// every architecture with sizes from their whole range. Every registered architecture is linked
// in, so their parsers and models are exercised too.

#include "model_engine/factory/ModelFactory.h"
#include "tests/fuzz/model/DocumentGenerator.h"
#include "tests/fuzz/model/ModelDriver.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <fuzzer/FuzzedDataProvider.h>
#include <nlohmann/json.hpp>

namespace
{
void build_and_drive(const nlohmann::json& document, FuzzedDataProvider& choices)
{
    try
    {
        auto model = neural::build_model_from_json(document);
        if (model != nullptr)
            model_fuzz::drive_model(*model, choices);
    }
    catch (const std::exception&)
    {
        // Refusing a document with an exception is the expected outcome for many inputs.
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 0 && data[0] == '{')
    {
        // The driver's choices come from the end of the same bytes.
        const auto document = nlohmann::json::parse(data, data + size, nullptr, false);
        FuzzedDataProvider choices(data, size);
        if (!document.is_discarded())
            build_and_drive(document, choices);
        return 0;
    }
    FuzzedDataProvider bytes(data, size);
    model_fuzz::DocumentGenerator generator(bytes);
    const auto generated = generator.Model(0, bytes.ConsumeIntegralInRange(1, 3));
    build_and_drive(generated.document, bytes);
    return 0;
}
