#pragma once
#include "bridge/file_scope.h"
#include "bridge/resources.h"
#include "bridge/router.h"
#include "bridge/write_request.h"

namespace quorvel {

struct FsEnvironment {
    FileWriteScope& scope;
    ResourceTable& resources;
    BaseDirectories base_directories;
};

// "plugin:fs|write_file", "plugin:fs|open", "plugin:fs|write", and the close of a
// page's own file handles, "plugin:resources|close".
void add_fs_commands(CommandRouter& router, FsEnvironment environment);

// The one command that passes without a grant: a page may close what it opened itself.
inline constexpr std::string_view k_close_resource_command = "plugin:resources|close";

}  // namespace quorvel
