#pragma once
#include <string>
#include <string_view>

#include "shell/zoom.h"

namespace quorvel {

// The program's own view settings, kept beside the window-state file in a file of their own.
inline constexpr std::string_view k_view_settings_file = ".view-settings.json";

struct ViewSettings {
    double zoom = k_default_zoom;

    bool operator==(const ViewSettings&) const = default;
};

// Whatever the file holds: a field that is missing, of the wrong type or out of range takes its
// default, and so does every field of a file that is not a JSON object.
ViewSettings read_view_settings(std::string_view text);
std::string write_view_settings(const ViewSettings& settings);

}  // namespace quorvel
