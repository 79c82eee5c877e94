/*
 * POSIX versions of the test helpers: names made unique by process ID, symbolic links made through
 * std::filesystem, and named pipes made through mkfifo with owner-only access.
 */
#include <sys/stat.h>
#include <unistd.h>

#include "test_system.h"

namespace quorvel::test {

std::string unique_name(const std::string& prefix) { return prefix + "-" + std::to_string(::getpid()); }

bool make_symlink(const std::filesystem::path& target, const std::filesystem::path& link) {
    std::error_code error;
    std::filesystem::create_symlink(target, link, error);
    return !error;
}

bool make_named_pipe(const std::filesystem::path& path) { return ::mkfifo(path.c_str(), 0600) == 0; }

}  // namespace quorvel::test
