#pragma once
#include <functional>
#include <string>

#include "bridge/dialog_service.h"

namespace quorvel::win32 {

// The Common Item Dialog on a thread of its own, in a single-threaded COM apartment made
// for it, without an owner window. Returns at once; `done` runs on that thread when the
// dialog closes (null when cancelled or when the dialog could not be shown).
void show_file_dialog(FileDialogRequest request, std::function<void(DialogResult)> done);

// A path as the system writes it, without the long-path prefix.
std::string without_long_path_prefix(std::string path);

}  // namespace quorvel::win32
