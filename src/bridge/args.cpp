/*
 * Decodes the members of a command's JSON argument record into typed values, or into the failure
 * text a page receives. Every typed reader first calls find, which treats a null record as one
 * with no members, refuses any other non-object record, and reports an absent or null member as a
 * null pointer. The reader then checks the JSON type and builds its text through wrong_type,
 * missing and invalid, so every text starts with "invalid args `member` for command `name`: ".
 * string is optional_string with absence turned into the missing-key text.
 */
#include "bridge/args.h"

namespace quorvel {

// Strings are dumped with the replace handler, so invalid UTF-8 in a page's string becomes a
// replacement character instead of throwing. Arrays and every other type, objects included, are
// named without their content, e.g. 5 gives "integer `5`" and [1] gives "sequence".
std::string describe_json(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::null: return "null";
        case nlohmann::json::value_t::boolean: return "boolean `" + value.dump() + "`";
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned: return "integer `" + value.dump() + "`";
        case nlohmann::json::value_t::number_float: return "floating point `" + value.dump() + "`";
        case nlohmann::json::value_t::string:
            return "string " + value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        case nlohmann::json::value_t::array: return "sequence";
        default: return "map";
    }
}

// Every failure text of this class ends here; missing and wrong_type only supply the reason.
std::string Args::invalid(std::string_view member, std::string_view reason) const {
    return "invalid args `" + std::string(member) + "` for command `" + m_command + "`: " + std::string(reason);
}

std::string Args::missing(std::string_view member) const {
    return invalid(member, "command " + m_command + " missing required key " + std::string(member));
}

std::string Args::wrong_type(std::string_view member, const nlohmann::json& found, std::string_view expected) const {
    return invalid(member, "invalid type: " + describe_json(found) + ", expected " + std::string(expected));
}

ArgResult<const nlohmann::json*> Args::find(std::string_view member) const {
    if (!m_value.is_object()) {
        // A null record, such as omitted args, reads as one with no members: optional members come
        // out absent and required ones get the missing-key text instead of a type error.
        if (m_value.is_null()) return static_cast<const nlohmann::json*>(nullptr);
        return Unexpected<std::string>(wrong_type(member, m_value, "a map"));
    }
    const auto found = m_value.find(member);
    // A member set to null counts the same as one that is not there.
    if (found == m_value.end() || found->is_null()) return static_cast<const nlohmann::json*>(nullptr);
    return &*found;
}

ArgResult<std::optional<std::string>> Args::optional_string(std::string_view member) const {
    auto found = find(member);
    if (!found) return Unexpected<std::string>(found.error());
    if (*found == nullptr) return std::optional<std::string>();
    if (!(*found)->is_string()) return Unexpected<std::string>(wrong_type(member, **found, "a string"));
    return std::optional<std::string>((*found)->get<std::string>());
}

ArgResult<std::string> Args::string(std::string_view member) const {
    auto value = optional_string(member);
    if (!value) return Unexpected<std::string>(value.error());
    // For member "path" of command "x" this gives "invalid args `path` for command `x`: command x
    // missing required key path".
    if (!*value) return Unexpected<std::string>(missing(member));
    return std::move(**value);
}

ArgResult<std::optional<bool>> Args::optional_bool(std::string_view member) const {
    auto found = find(member);
    if (!found) return Unexpected<std::string>(found.error());
    if (*found == nullptr) return std::optional<bool>();
    if (!(*found)->is_boolean()) return Unexpected<std::string>(wrong_type(member, **found, "a boolean"));
    return std::optional<bool>((*found)->get<bool>());
}

ArgResult<std::optional<std::int64_t>> Args::optional_integer(std::string_view member) const {
    auto found = find(member);
    if (!found) return Unexpected<std::string>(found.error());
    if (*found == nullptr) return std::optional<std::int64_t>();
    const nlohmann::json& value = **found;
    if (value.is_number_integer()) return std::optional<std::int64_t>(value.get<std::int64_t>());
    if (value.is_number_unsigned()) return Unexpected<std::string>(invalid(member, "integer out of range"));
    return Unexpected<std::string>(wrong_type(member, value, "an integer"));
}

ArgResult<std::optional<std::vector<std::string>>> Args::optional_strings(std::string_view member) const {
    auto found = find(member);
    if (!found) return Unexpected<std::string>(found.error());
    if (*found == nullptr) return std::optional<std::vector<std::string>>();
    if (!(*found)->is_array()) return Unexpected<std::string>(wrong_type(member, **found, "a sequence"));
    std::vector<std::string> items;
    for (const nlohmann::json& item : **found) {
        // The first non-string item fails the whole sequence, and the text describes that item,
        // not the array.
        if (!item.is_string()) return Unexpected<std::string>(wrong_type(member, item, "a string"));
        items.push_back(item.get<std::string>());
    }
    return std::optional<std::vector<std::string>>(std::move(items));
}

ArgResult<std::optional<nlohmann::json>> Args::optional_value(std::string_view member) const {
    auto found = find(member);
    if (!found) return Unexpected<std::string>(found.error());
    if (*found == nullptr) return std::optional<nlohmann::json>();
    // The value is copied out of the record into the result.
    return std::optional<nlohmann::json>(**found);
}

}  // namespace quorvel
