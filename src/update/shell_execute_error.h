#pragma once
#include <functional>
#include <string>

namespace quorvel::update {

// The `io` message for a failed ShellExecuteW, from the code it returned (32 or less).
// `system_message` gives the operating system's text for an error number.
std::string shell_execute_failure_message(long code, const std::function<std::string(long)>& system_message);

}  // namespace quorvel::update
