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
    return ::CreateSymbolicLinkW(link.c_str(), target.c_str(), flags) != 0;
}

bool make_named_pipe(const std::filesystem::path&) { return false; }

}  // namespace quorvel::test
