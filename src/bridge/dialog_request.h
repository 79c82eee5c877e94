#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/expected.h"

namespace quorvel {

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;  // without the dot
};

// Where a dialog opens: a folder, a file name filled in, both or neither.
struct DialogStart {
    std::optional<std::string> folder;
    std::optional<std::string> file_name;
    bool operator==(const DialogStart&) const = default;
};

struct FileDialogRequest {
    enum class Kind { open, save };
    Kind kind = Kind::open;
    std::optional<std::string> title;
    std::vector<FileFilter> filters;
    bool multiple = false;
    bool directory = false;
    bool recursive = false;
    std::optional<bool> can_create_directories;
    DialogStart start;
};

// Where a dialog with this "defaultPath" starts: an existing folder is opened; otherwise the
// last component is filled in as the file name, in its parent when it has one.
DialogStart dialog_start(const std::string& default_path, const std::function<bool(const std::string&)>& is_directory);

// The "options" member of "plugin:dialog|open" or "plugin:dialog|save"; the error is the page's text.
Expected<FileDialogRequest, std::string> decode_dialog_request(const nlohmann::json& args, FileDialogRequest::Kind kind,
                                                               const std::function<bool(const std::string&)>& is_directory);

}  // namespace quorvel
