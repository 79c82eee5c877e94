#pragma once
#include <memory>

#include "bridge/router.h"
#include "shell/window_state_service.h"

namespace quorvel {

// "plugin:window-state|save_window_state" {flags}, "…|restore_state" {label, flags} and
// "…|filename". No page is granted them; they exist for the program's own use.
void add_window_state_commands(CommandRouter& router, std::shared_ptr<WindowStateService> service);

}  // namespace quorvel
