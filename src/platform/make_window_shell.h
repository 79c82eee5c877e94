#pragma once
#include <memory>

#include "shell/window.h"

namespace quorvel {

// The one place that names the platform's concrete shell.
std::unique_ptr<WindowShell> make_window_shell();

}  // namespace quorvel
