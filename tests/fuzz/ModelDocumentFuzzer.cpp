// Feeds arbitrary bytes to the model document reader and the factory, then runs whatever model
// results. Every registered architecture is linked in, so their parsers are exercised too.

#include "dsp/DSP.h"
#include "factory/ModelFactory.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <nlohmann/json.hpp>
#include <vector>

namespace
{
// Numbers in "config" size layers. A document asking for a network of gigabytes is a resource
// limit, not a reading fault, so such inputs are passed over; small and negative values (the shapes
// that must be refused) stay in.
constexpr double largestConfigNumber = 64.0;

bool configIsSmall(const nlohmann::json& value)
{
    if (value.is_number())
        return std::fabs(value.get<double>()) <= largestConfigNumber;
    if (value.is_array() || value.is_object())
    {
        if (value.size() > 256)
            return false;
        for (const auto& element : value)
            if (!configIsSmall(element))
                return false;
    }
    return true;
}

/** Nested documents (conditioning and child models) carry their own "config". */
bool documentIsSmall(const nlohmann::json& document)
{
    if (!document.is_object())
        return true;
    for (const auto& [key, member] : document.items())
    {
        if (key == "weights")
            continue;
        if (key == "config" && !configIsSmall(member))
            return false;
        if ((member.is_object() || member.is_array()) && key != "config")
            for (const auto& element : member)
                if (!documentIsSmall(element))
                    return false;
    }
    return true;
}

void runBriefly(neural::DSP& model)
{
    constexpr int blockSize = 32;
    model.Reset(48000.0, blockSize);
    std::vector<std::vector<double>> inputs(static_cast<std::size_t>(model.in_channels),
                                            std::vector<double>(blockSize, 0.25));
    std::vector<std::vector<double>> outputs(static_cast<std::size_t>(model.out_channels),
                                             std::vector<double>(blockSize, 0.0));
    std::vector<double*> inputPointers;
    std::vector<double*> outputPointers;
    for (auto& channel : inputs)
        inputPointers.push_back(channel.data());
    for (auto& channel : outputs)
        outputPointers.push_back(channel.data());
    for (int frames : {blockSize, 1, 17})
        model.Process(inputPointers.data(), outputPointers.data(), frames);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto document = nlohmann::json::parse(data, data + size, nullptr, false);
    if (document.is_discarded() || !documentIsSmall(document))
        return 0;
    try
    {
        auto model = neural::build_model_from_json(document);
        if (model != nullptr && model->in_channels <= 64 && model->out_channels <= 64)
            runBriefly(*model);
    }
    catch (const std::exception&)
    {
        // Refusing a document with an exception is the expected outcome for most inputs.
    }
    return 0;
}
