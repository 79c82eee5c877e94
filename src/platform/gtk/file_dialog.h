#pragma once
#include <functional>

#include "bridge/dialog_service.h"

namespace quorvel::gtk {

// The desktop's file chooser, without an owner window; `done` runs on the main thread when it closes.
void show_file_dialog(const FileDialogRequest& request, std::function<void(DialogResult)> done);

}  // namespace quorvel::gtk
