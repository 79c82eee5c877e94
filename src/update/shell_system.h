#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "update/shell_installer.h"

namespace quorvel::update {

// The Windows hand-off's ties to the system: ShellExecuteW, the system's error texts, the
// user's temporary folder, SYSTEMROOT (read once here) and the end of the process.
ShellInstallerPorts shell_installer_ports(ExitCleanup& cleanup);

// The system's own text for an error number, without its line break.
std::string system_error_text(long code);

// UTF-16 text as UTF-8, or nothing when it is not valid Unicode (an unpaired surrogate).
std::optional<std::string> strict_utf8(std::wstring_view text);

}  // namespace quorvel::update
