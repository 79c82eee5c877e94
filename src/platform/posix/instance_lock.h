#pragma once
#include <sys/types.h>

#include <string>
#include <string_view>

#include "core/error.h"
#include "platform/posix/unique_fd.h"

namespace quorvel::posix {

// A folder that only this user can enter, for the lock and the socket: $XDG_RUNTIME_DIR when it is
// set to such a folder, else <cache>/<fallback_name>-<uid> in the user's own cache folder
// ($XDG_CACHE_HOME, or ~/.cache), created on first use. The fallback is never in a shared folder
// such as /tmp, where another user could take its name first. A folder that another user owns
// or can enter is refused.
Result<std::string> private_runtime_dir(const char* xdg_runtime_dir, const char* xdg_cache_home, const char* home,
                                        std::string_view fallback_name, uid_t uid);

enum class LockState { taken, held_elsewhere };

struct FileLock {
    LockState state;
    UniqueFd fd;  // holds the lock while open when `taken`
};

// Takes an exclusive lock on the file without waiting. The system drops the lock when the holder
// ends, even when it is killed, so a lock left by a dead instance is never in the way. The file
// itself stays: removing it could let two launches lock two different files.
Result<FileLock> try_lock_file(const std::string& path);

}  // namespace quorvel::posix
