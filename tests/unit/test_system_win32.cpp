#include <windows.h>

#include "test_system.h"

namespace quorvel::test {

std::string unique_name(const std::string& prefix) {
    return prefix + "-" + std::to_string(::GetCurrentProcessId());
}

bool make_symlink(const std::filesystem::path& target, const std::filesystem::path& link) {
    std::error_code error;
    const bool folder = std::filesystem::is_directory(target, error);
    const DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE | (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0);
    ::CreateSymbolicLinkW(link.c_str(), target.c_str(), flags);
    // Only a link the system reports as one (a reparse point) is of use: Wine makes links that
    // read as their targets, so the tests of links are skipped there.
    const DWORD attributes = ::GetFileAttributesW(link.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return true;
    if (!::RemoveDirectoryW(link.c_str())) ::DeleteFileW(link.c_str());
    return false;
}

bool make_named_pipe(const std::filesystem::path&) { return false; }

}  // namespace quorvel::test
