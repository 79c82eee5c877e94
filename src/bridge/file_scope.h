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

    // Whether a file may be written, judged on its canonical form (its folder resolved, see
    // WriteTarget) and, for forbidden patterns, also on the path as the page gave it.
    bool allows(std::string_view canonical, std::string_view as_given) const;

private:
    Result<void> add(std::vector<PathGlob>& into, const std::string& pattern);

    mutable std::mutex m_mutex;
    std::vector<PathGlob> m_allowed;
    std::vector<PathGlob> m_forbidden;
};

}  // namespace quorvel
