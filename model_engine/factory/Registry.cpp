/*
 * Keeps the process-wide map from architecture names to config parsers, which registrar objects
 * fill during static initialisation and which is looked up by name afterwards.
 */
#include "model_engine/factory/Registry.h"

#include <stdexcept>

namespace neural
{
std::unordered_map<std::string, ConfigParser>& config_parser_registry()
{
    // Function-local: registrars in other translation units may run before this one's statics.
    static std::unordered_map<std::string, ConfigParser> registry;
    return registry;
}

void register_config_parser(const std::string& name, ConfigParser parser)
{
    auto& registry = config_parser_registry();
    // emplace alone would keep the first parser and silently drop the second; this test makes a
    // duplicate name an error instead.
    if (registry.find(name) != registry.end())
        throw std::runtime_error("Config parser already registered for: " + name);
    registry.emplace(name, std::move(parser));
}

ConfigParserRegistrar::ConfigParserRegistrar(const std::string& name, ConfigParser parser)
{
    register_config_parser(name, std::move(parser));
}
} // namespace neural
