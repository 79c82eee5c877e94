#pragma once
#include <string>

namespace quorvel::win32 {

// This process's working directory and command line as a hand-off payload (kind 1543): the
// arguments as the system splits the command line, the program's own name or path first.
std::string launch_payload();

}  // namespace quorvel::win32
