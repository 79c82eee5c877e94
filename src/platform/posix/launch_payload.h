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

}  // namespace quorvel::posix
