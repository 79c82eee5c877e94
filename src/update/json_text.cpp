/*
 * Parses JSON text into an nlohmann value and can refuse objects that repeat a key. Every reader
 * exception becomes an error string instead of escaping.
 */
#include "update/json_text.h"

#include <optional>
#include <set>
#include <vector>

namespace quorvel::update {

Expected<nlohmann::json, std::string> parse_json_text(std::string_view text, DuplicateKeys duplicates) {
    using Json = nlohmann::json;
    // Holds one key set for each object that is currently open, innermost last. Arrays push
    // nothing, so {"a":1,"b":{"a":2}} passes while {"a":1,"a":2} fails.
    std::vector<std::set<std::string>> open_objects;
    std::optional<std::string> duplicate;
    const Json::parser_callback_t watch = [&](int, Json::parse_event_t event, Json& parsed) {
        // With keep_last no key is tracked, and the reader's own handling of repeated keys
        // applies.
        if (duplicates == DuplicateKeys::keep_last) return true;
        if (event == Json::parse_event_t::object_start) open_objects.emplace_back();
        if (event == Json::parse_event_t::object_end && !open_objects.empty()) open_objects.pop_back();
        // Only the first repeat is recorded. Parsing continues, so a later syntax error is
        // reported in its place.
        if (event == Json::parse_event_t::key && !open_objects.empty() && !duplicate) {
            std::string key = parsed.get<std::string>();
            if (!open_objects.back().insert(key).second) duplicate = std::move(key);
        }
        return true;
    };
    try {
        Json value = Json::parse(text.begin(), text.end(), watch);
        if (duplicate) return Unexpected<std::string>("duplicate field `" + *duplicate + "`");
        return value;
    } catch (const Json::exception& error) {
        std::string message = error.what();
        // Drop the reader's "[json.exception.parse_error.101] " tag.
        if (const auto tag_end = message.find("] "); message.starts_with("[json.") && tag_end != std::string::npos) {
            message.erase(0, tag_end + 2);
        }
        return Unexpected<std::string>(std::move(message));
    } catch (const std::exception& error) {
        return Unexpected<std::string>(error.what());
    }
}

}  // namespace quorvel::update
