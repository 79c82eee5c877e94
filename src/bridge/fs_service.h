#pragma once
#include <chrono>

#include "bridge/file_scope.h"
#include "bridge/resources.h"
#include "bridge/router.h"
#include "bridge/write_request.h"

namespace quorvel {

// Runs a job after the jobs given before it, one at a time, and may return before it ran.
using RunInOrder = std::function<void(std::function<void()> job)>;
// Runs a job in that same order once `delay` has passed.
using RunLater = std::function<void(std::chrono::milliseconds delay, std::function<void()> job)>;

struct FsEnvironment {
    FileWriteScope& scope;
    ResourceTable& resources;
    BaseDirectories base_directories;
    // Where the commands touch the disk: never the main thread, which must not wait on a
    // slow disk, and in order, so that a page's chunks land in the order it sent them.
    // Left empty (in tests), the commands run at once.
    RunInOrder run_in_order;
    // Abandons a write sent in pieces that no piece reached for a while (its page stopped
    // sending). Left empty (in tests), such writes wait for their page to go away.
    RunLater run_later;
};

// How long a write sent in pieces waits for its next piece.
inline constexpr std::chrono::seconds k_piece_write_idle{60};

// "plugin:fs|write_file", "plugin:fs|open", "plugin:fs|write", and the close of a
// page's own file handles, "plugin:resources|close".
void add_fs_commands(CommandRouter& router, FsEnvironment environment);

// The one command that passes without a grant: a page may close what it opened itself.
inline constexpr std::string_view k_close_resource_command = "plugin:resources|close";

}  // namespace quorvel
