#pragma once
#include <string>
#include <string_view>

#include "core/error.h"

namespace quorvel::win32 {

// What the user is told when the runtime is missing.
std::wstring runtime_missing_text();

// Tells the user that the runtime is missing, in a dialog (on the calling thread, which waits
// for it to be closed), and fails.
Result<void> tell_runtime_missing(std::string_view product_name);

}  // namespace quorvel::win32
