#include "linear/LinearConfig.h"

#include "common/RequiredMember.h"
#include "factory/JsonNumbers.h"
#include "factory/Registry.h"
#include "linear/Linear.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <string>

namespace neural::linear
{
namespace
{
LinearImplementation parseImplementation(const nlohmann::json& config)
{
    if (!config.contains("implementation"))
        return auto_select;
    const auto name = config["implementation"].get<std::string>();
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) {
        return static_cast<char>(std::tolower(c));
    });
    if (lower == "auto")
        return auto_select;
    if (lower == "direct" || lower == "legacy" || lower == "old")
        return direct;
    if (lower == "fft" || lower == "partitioned_fft" || lower == "partitioned-fft")
        return partitioned_fft;
    throw std::runtime_error("Unsupported Linear implementation: " + name);
}
} // namespace

std::unique_ptr<DSP> LinearConfig::Create(std::vector<float> weights, double expected_sample_rate)
{
    auto model = std::make_unique<Linear>(*this, weights, expected_sample_rate);
    std::vector<float>().swap(weights);
    return model;
}

std::unique_ptr<ModelConfig> parse_linear_config(const nlohmann::json& config, double)
{
    auto parsed = std::make_unique<LinearConfig>();
    parsed->receptive_field = json_to_int(required_member(config, "Linear", "receptive_field"),
                                          "Linear \"receptive_field\"");
    parsed->bias = required_member(config, "Linear", "bias").get<bool>();
    if (config.contains("in_channels"))
        parsed->in_channels = json_to_int(config["in_channels"], "Linear \"in_channels\"");
    if (config.contains("out_channels"))
        parsed->out_channels = json_to_int(config["out_channels"], "Linear \"out_channels\"");
    parsed->implementation = parseImplementation(config);
    return parsed;
}

namespace
{
const ConfigParserRegistrar register_linear_architecture{"Linear", parse_linear_config};
} // namespace
} // namespace neural::linear
