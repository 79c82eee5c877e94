#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/expected.h"

namespace quorvel {

// A failure text for the page, or a decoded value.
template <class T>
using ArgResult = Expected<T, std::string>;

// Reads the members of a command's argument record, with the failure texts pages receive.
class Args {
public:
    Args(const nlohmann::json& value, std::string_view command) : m_value(value), m_command(command) {}

    ArgResult<std::string> string(std::string_view member) const;
    ArgResult<std::optional<std::string>> optional_string(std::string_view member) const;
    ArgResult<std::optional<bool>> optional_bool(std::string_view member) const;
    ArgResult<std::optional<std::int64_t>> optional_integer(std::string_view member) const;
    ArgResult<std::optional<std::vector<std::string>>> optional_strings(std::string_view member) const;
    // The member's raw value; absent and null give nullopt.
    ArgResult<std::optional<nlohmann::json>> optional_value(std::string_view member) const;

    std::string invalid(std::string_view member, std::string_view reason) const;
    std::string missing(std::string_view member) const;

private:
    ArgResult<const nlohmann::json*> find(std::string_view member) const;
    std::string wrong_type(std::string_view member, const nlohmann::json& found, std::string_view expected) const;

    const nlohmann::json& m_value;
    std::string m_command;
};

// "integer `5`", "string \"x\"", "map"…: how a JSON value is named in failure texts.
std::string describe_json(const nlohmann::json& value);

}  // namespace quorvel
