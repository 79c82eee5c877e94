#pragma once

#include <string>
#include <string_view>

namespace quorvel::win32 {

// The application user model id of this copy: the program's identifier, under which its
// taskbar button groups with the Start-menu shortcut and its toasts show. A development build
// run from its build output folder has no shortcut of its own: it shows toasts under the
// system's PowerShell id, the one id the system accepts without a registered shortcut.
std::wstring application_id(std::string_view identifier);

// Gives the process its id before it shows any window (an installed copy only: a development
// copy keeps the system's default).
void apply_application_id(std::string_view identifier);

}  // namespace quorvel::win32
