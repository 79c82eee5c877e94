#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace quorvel::win32 {

// The installed WebView2 Runtime's version, from its registration ("pv" under the EdgeUpdate
// client key of the runtime, for the machine or for this user); nothing when it is not installed.
std::optional<std::string> webview2_runtime_version();

// What the user is told when the runtime is missing.
std::wstring runtime_missing_text();

// Succeeds when the runtime is installed. Otherwise tells the user in a dialog (on the calling
// thread, which waits for it to be closed) and fails.
Result<void> require_webview2_runtime(std::string_view product_name);

}  // namespace quorvel::win32
