#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bridge/dialog_request.h"
#include "bridge/file_scope.h"
#include "bridge/router.h"

namespace quorvel {

// The chosen paths, or nothing when the user cancelled.
using DialogResult = std::optional<std::vector<std::string>>;
// Shows a dialog without blocking; `done` runs once when it closes.
using ShowFileDialog = std::function<void(FileDialogRequest request, std::function<void(DialogResult)> done)>;

struct DialogEnvironment {
    ShowFileDialog show;
    FileWriteScope& scope;
    std::function<bool(const std::string&)> is_directory;
};

// "plugin:dialog|open" and "plugin:dialog|save". A chosen path opens the way for
// writes before the answer is sent.
void add_dialog_commands(CommandRouter& router, DialogEnvironment environment);

// Widens the scope for what a dialog answered, and builds the page's answer.
CommandResult answer_dialog(const FileDialogRequest& request, const DialogResult& result, FileWriteScope& scope);

}  // namespace quorvel
