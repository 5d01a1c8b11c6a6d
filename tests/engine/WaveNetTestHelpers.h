#pragma once

#include "model_engine/factory/Registry.h"
#include "model_engine/wavenet/WaveNet.h"
#include "model_engine/wavenet/WaveNetConfig.h"

#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace wavenet_test
{
using nlohmann::json;

/** Condition models are nested "WaveNet" documents built through the factory. The engine's own
    registrar normally provides the architecture; a test binary built without it gets the general
    parser. */
inline void ensure_wavenet_registered()
{
    static const bool registered = [] {
        if (neural::config_parser_registry().count("WaveNet") == 0)
            neural::register_config_parser("WaveNet", [](const json& config, double rate) {
                return std::unique_ptr<neural::ModelConfig>(
                    neural::wavenet::parse_wavenet_config(config, rate));
            });
        return true;
    }();
    (void)registered;
}

inline json load_fixture(const std::string& name)
{
    std::ifstream file(std::string(ZORVEK_TEST_DATA_DIR) + "/wavenet/" + name + ".json");
    return json::parse(file);
}

/** Builds the general WaveNet of a document's "config" and weights. */
inline std::unique_ptr<neural::DSP> build_wavenet(const json& document)
{
    ensure_wavenet_registered();
    const double rate = document.value("sample_rate", -1.0);
    auto config = neural::wavenet::parse_wavenet_config(document.at("config"), rate);
    return config->Create(document.at("weights").get<std::vector<float>>(), rate);
}

/** Channel-major samples with the pointer array Process takes. */
struct Signal
{
    Signal(int channels, int frames)
        : data(static_cast<std::size_t>(channels),
               std::vector<double>(static_cast<std::size_t>(frames)))
    {
        for (auto& channel : data)
            pointers.push_back(channel.data());
    }
    explicit Signal(const json& rows)
        : Signal(static_cast<int>(rows.size()), static_cast<int>(rows.at(0).size()))
    {
        for (std::size_t c = 0; c < data.size(); ++c)
            data[c] = rows[c].get<std::vector<double>>();
    }
    int frames() const { return static_cast<int>(data.at(0).size()); }
    /** Pointers offset to frame start. */
    std::vector<double*> at(int start)
    {
        std::vector<double*> result;
        for (auto& channel : data)
            result.push_back(channel.data() + start);
        return result;
    }

    std::vector<std::vector<double>> data;
    std::vector<double*> pointers;
};

/** Runs input through the model in blocks whose sizes cycle through block_sizes. */
inline Signal run_blocks(neural::DSP& model, Signal input, const std::vector<int>& block_sizes)
{
    Signal output(model.out_channels, input.frames());
    int start = 0;
    for (std::size_t i = 0; start < input.frames(); ++i)
    {
        const int n = std::min(block_sizes[i % block_sizes.size()], input.frames() - start);
        auto in = input.at(start);
        auto out = output.at(start);
        model.Process(in.data(), out.data(), n);
        start += n;
    }
    return output;
}
} // namespace wavenet_test
