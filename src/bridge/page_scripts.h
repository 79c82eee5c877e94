#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "shell/app_config.h"

namespace quorvel {

// A script compiled into the program, by its file name under src/bridge/js ("core.js").
std::string_view embedded_script(std::string_view name);

// The seven page-bridge scripts, in the order they are injected: the core bridge,
// then dialog, fs, notification, opener, updater and windowState.
std::vector<PageScript> bridge_page_scripts();

// The script of the isolated world that carries page calls to native code, holding `key`.
std::string isolated_world_script(std::string_view key);

}  // namespace quorvel
