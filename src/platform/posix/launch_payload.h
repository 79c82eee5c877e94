#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::posix {

// The arguments of a NUL-separated command line as /proc/<pid>/cmdline holds it.
std::vector<std::string> split_command_line(std::string_view cmdline);

// This process's working directory and command line as a hand-off payload (kind 1543); the
// directory is empty when it cannot be determined.
std::string launch_payload();

// The token the launcher gave this launch, from the values of XDG_ACTIVATION_TOKEN and
// DESKTOP_STARTUP_ID (either may be null): the Wayland one first; empty when neither is usable.
std::string launch_activation_token(const char* xdg_activation_token, const char* desktop_startup_id);

}  // namespace quorvel::posix
