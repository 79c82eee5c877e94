/*
 * Converts view-settings text to a ViewSettings and back; a numeric zoom goes through usable_zoom,
 * and anything else keeps the default.
 */
#include "shell/view_settings.h"

#include <nlohmann/json.hpp>

namespace quorvel {

ViewSettings read_view_settings(std::string_view text) {
    ViewSettings settings;
    // With exceptions turned off, malformed JSON yields a discarded value, and is_object then
    // rejects it.
    const auto json = nlohmann::json::parse(text, nullptr, false);
    if (!json.is_object()) return settings;
    if (const auto zoom = json.find("zoom"); zoom != json.end() && zoom->is_number()) {
        settings.zoom = usable_zoom(zoom->get<double>());
    }
    return settings;
}

std::string write_view_settings(const ViewSettings& settings) {
    return nlohmann::json{{"zoom", settings.zoom}}.dump(2) + "\n";
}

}  // namespace quorvel
