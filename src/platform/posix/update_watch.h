#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace quorvel::posix {

// What the watch over a newly installed program needs to know.
struct UpdateWatchPlan {
    std::filesystem::path program;  // the path the new program was installed at
    std::filesystem::path kept;     // the previous program, kept beside it
    std::uint64_t kept_device = 0;  // the file that is the kept program: only it is ever put back
    std::uint64_t kept_inode = 0;
    int update_lock = -1;           // held by the watcher until it ends (see replace_executable)
    std::string new_version;        // the version that must prove itself
    std::string previous_version;   // the version that comes back if it cannot
    std::vector<std::string> args;  // the command line, program first
};

// Called just before this process becomes the newly installed program. Leaves a small
// watcher process behind that ends as soon as the new program confirms a healthy start (by
// removing the kept copy). If this process ends before confirming, the watcher starts the
// program once more; if that run ends abnormally before confirming too, the watcher renames
// the kept copy back over the program, writes one "update failed: " line naming the version
// that could not start, and becomes the previous program. The kept copy is put back only when
// it is still the file that was kept; when it is not, or cannot be put back, the line says so
// and nothing is started. When no watcher can be made, the update simply goes on without one:
// the kept copy stays until a start confirms.
void watch_new_program(const UpdateWatchPlan& plan) noexcept;

}  // namespace quorvel::posix
