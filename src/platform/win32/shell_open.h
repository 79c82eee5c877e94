#pragma once
#include <string_view>

#include "core/error.h"

namespace quorvel::win32 {

// Opens an address or a path with the system's default handler (the shell's default verb),
// returning once the shell has accepted it. The error is the system's message for its code.
Result<void> shell_open(std::string_view address);

// Shows the folder that holds `path` in the file manager, with the item selected.
Result<void> reveal_in_folder(std::string_view path);

}  // namespace quorvel::win32
