/*
 * Builds the bridge scripts from scripts embedded in the program: the page scripts in a fixed
 * order, and the isolated-world script invoked with the run's key.
 */
#include "bridge/page_scripts.h"

#include <nlohmann/json.hpp>

namespace quorvel {

std::vector<PageScript> bridge_page_scripts() {
    static constexpr std::pair<const char*, const char*> k_order[] = {
        {"core", "core.js"},     {"dialog", "dialog.js"},   {"fs", "fs.js"},
        {"notification", "notification.js"}, {"opener", "opener.js"}, {"updater", "updater.js"},
        {"windowState", "window_state.js"},
    };
    std::vector<PageScript> scripts;
    for (const auto& [name, file] : k_order) scripts.push_back({name, std::string(embedded_script(file))});
    return scripts;
}

std::string isolated_world_script(std::string_view key) {
    // The key is written as a JSON string, so quotes and backslashes are escaped; the result is
    // the embedded text followed by "(<key>);".
    return std::string(embedded_script("isolated.js")) + "(" + nlohmann::json(key).dump() + ");\n";
}

}  // namespace quorvel
