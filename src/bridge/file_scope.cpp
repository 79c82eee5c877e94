#include "bridge/file_scope.h"

#include <algorithm>
#include <filesystem>

namespace quorvel {

std::string canonical_path(std::string_view path) {
    namespace fs = std::filesystem;
    const fs::path input(path);
    if (!input.is_absolute()) return {};
    std::error_code error;
    if (fs::path canonical = fs::canonical(input, error); !error) return canonical.generic_string();
    const fs::path name = input.filename();
    if (name.empty() || name == "." || name == "..") return {};
    const fs::path parent = fs::canonical(input.parent_path(), error);
    if (error) return {};
    return (parent / name).generic_string();
}

Result<void> FileWriteScope::add(std::vector<PathGlob>& into, const std::string& pattern) {
    auto glob = PathGlob::compile(pattern, k_file_name_case);
    if (!glob) return Unexpected<Error>(glob.error());
    const std::lock_guard lock(m_mutex);
    into.push_back(std::move(*glob));
    return {};
}

Result<void> FileWriteScope::allow_file(std::string_view path) {
    const std::string canonical = canonical_path(path);
    if (canonical.empty()) return fail(ErrorKind::io, "cannot resolve the chosen path " + std::string(path));
    return add(m_allowed, PathGlob::escape(canonical));
}

Result<void> FileWriteScope::allow_directory(std::string_view path, Depth depth) {
    const std::string canonical = canonical_path(path);
    if (canonical.empty()) return fail(ErrorKind::io, "cannot resolve the chosen path " + std::string(path));
    const std::string base = PathGlob::escape(canonical);
    if (auto added = add(m_allowed, base); !added) return added;
    const std::string below = canonical == "/" ? "/" : base + "/";
    return add(m_allowed, below + (depth == Depth::subtree ? "**" : "*"));
}

Result<void> FileWriteScope::forbid(std::string_view pattern) { return add(m_forbidden, std::string(pattern)); }

bool FileWriteScope::allows(std::string_view path) const {
    const std::string canonical = canonical_path(path);
    if (canonical.empty()) return false;
    const std::string as_given = std::filesystem::path(path).generic_string();
    const std::lock_guard lock(m_mutex);
    const auto hit = [](const std::vector<PathGlob>& globs, std::string_view text) {
        return std::any_of(globs.begin(), globs.end(), [&](const PathGlob& glob) { return glob.matches(text); });
    };
    if (hit(m_forbidden, as_given) || hit(m_forbidden, canonical)) return false;
    return hit(m_allowed, canonical);
}

}  // namespace quorvel
