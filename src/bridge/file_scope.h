#pragma once
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/path_glob.h"

namespace quorvel {

// Where page commands may write: the files and folders the user chose in a dialog.
// Starts empty, only grows, and lives for the run. Safe to use from any thread.
class FileWriteScope {
public:
    enum class Depth { children, subtree };

    Result<void> allow_file(std::string_view path);
    Result<void> allow_directory(std::string_view path, Depth depth);
    Result<void> forbid(std::string_view pattern);

    // Whether `path` (absolute) may be written, judged on its canonical form.
    bool allows(std::string_view path) const;

private:
    Result<void> add(std::vector<PathGlob>& into, const std::string& pattern);

    mutable std::mutex m_mutex;
    std::vector<PathGlob> m_allowed;
    std::vector<PathGlob> m_forbidden;
};

// The canonical absolute form of `path`: links followed, "." and ".." removed. For a file
// that does not exist yet, its folder is resolved and the name kept. Empty on failure.
std::string canonical_path(std::string_view path);

}  // namespace quorvel
