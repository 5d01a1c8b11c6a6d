#pragma once

// Readable names for the cases of parameterised tests, in place of gtest's running numbers.

#include <cctype>
#include <string>
#include <string_view>
#include <tuple>

namespace zorvek::test
{
/** A row's own `name`. */
template <typename Row>
std::string nameOf(const Row& row)
{
    return std::string(row.name);
}

/** A case that is a bare name. */
inline std::string nameOf(const char* name)
{
    return name;
}

/** The names of a combined case's parts, joined by underscores, as in "avx2_OnThenOff". */
template <typename... Rows>
std::string nameOf(const std::tuple<Rows...>& rows)
{
    std::string joined;
    std::apply([&joined](const auto&... row) { (joined.append("_").append(nameOf(row)), ...); },
               rows);
    return joined.substr(1);
}

/** Text as part of a case name: letters and digits kept, any other byte an underscore, and
    "Empty" for no text. For tables whose rows are named by a text they hold, such as a version. */
inline std::string textName(std::string_view text)
{
    if (text.empty())
        return "Empty";
    std::string name;
    for (const char c : text)
        name += std::isalnum(static_cast<unsigned char>(c)) != 0 ? c : '_';
    return name;
}

/** Name generator for INSTANTIATE_TEST_SUITE_P: each case is named after its row (see nameOf).
    Names hold letters, digits and underscores only; gtest refuses others when it registers them. */
inline constexpr auto rowName = [](const auto& rowInfo) { return nameOf(rowInfo.param); };
} // namespace zorvek::test
