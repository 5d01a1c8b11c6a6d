#pragma once

#include "model_engine/factory/ModelConfig.h"

#include <string>
#include <unordered_map>

namespace neural
{
/** Architecture name (exact, case-sensitive) to parser. Created on first use, so registrars may run
    in any order during static initialisation; only read afterwards. [any thread] */
std::unordered_map<std::string, ConfigParser>& config_parser_registry();

/** Adds a parser; throws std::runtime_error "Config parser already registered for: " + name when
    the name is taken (the registry is then unchanged). Called from static initialisers. */
void register_config_parser(const std::string& name, ConfigParser parser);

/** Registers a parser from a static object's constructor:
    `static const neural::ConfigParserRegistrar registrar{"Name", parse_name_config};` */
struct ConfigParserRegistrar
{
    ConfigParserRegistrar(const std::string& name, ConfigParser parser);
};
} // namespace neural
