#pragma once
#include <memory>

#include "shell/desktop.h"
#include "shell/window.h"

namespace quorvel {

// The one place that names the platform's concrete types.
std::unique_ptr<WindowShell> make_window_shell();
std::unique_ptr<Desktop> make_desktop();

}  // namespace quorvel
