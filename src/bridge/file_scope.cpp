#include "bridge/file_scope.h"

#include <algorithm>
#include <filesystem>

namespace quorvel {

namespace {

std::string canonical_folder(const std::filesystem::path& path) {
    if (!path.is_absolute()) return {};
    std::error_code error;
    std::filesystem::path canonical = std::filesystem::canonical(path, error);
    return error ? std::string() : canonical.generic_string();
}

// A chosen file is allowed by its name in its folder: writes never follow a link at that
// name, so the link's target is not what the user chose.
std::string canonical_file(const std::filesystem::path& path) {
    const std::filesystem::path name = path.filename();
    if (name.empty() || name == "." || name == "..") return {};
    const std::string folder = canonical_folder(path.parent_path());
    if (folder.empty()) return {};
    return (std::filesystem::path(folder) / name).generic_string();
}

}  // namespace

Result<void> FileWriteScope::add(std::vector<PathGlob>& into, const std::string& pattern) {
    auto glob = PathGlob::compile(pattern, k_file_name_case);
    if (!glob) return Unexpected<Error>(glob.error());
    const std::lock_guard lock(m_mutex);
    into.push_back(std::move(*glob));
    return {};
}

Result<void> FileWriteScope::allow_file(std::string_view path) {
    const std::string canonical = canonical_file(std::filesystem::path(path));
    if (canonical.empty()) return fail(ErrorKind::io, "cannot resolve the chosen path " + std::string(path));
    return add(m_allowed, PathGlob::escape(canonical));
}

Result<void> FileWriteScope::allow_directory(std::string_view path, Depth depth) {
    const std::string canonical = canonical_folder(std::filesystem::path(path));
    if (canonical.empty()) return fail(ErrorKind::io, "cannot resolve the chosen path " + std::string(path));
    const std::string base = PathGlob::escape(canonical);
    if (auto added = add(m_allowed, base); !added) return added;
    const std::string below = canonical == "/" ? "/" : base + "/";
    return add(m_allowed, below + (depth == Depth::subtree ? "**" : "*"));
}

Result<void> FileWriteScope::forbid(std::string_view pattern) { return add(m_forbidden, std::string(pattern)); }

bool FileWriteScope::allows(std::string_view canonical, std::string_view as_given) const {
    const std::string given = std::filesystem::path(as_given).generic_string();
    const std::lock_guard lock(m_mutex);
    const auto hit = [](const std::vector<PathGlob>& globs, std::string_view text) {
        return std::any_of(globs.begin(), globs.end(), [&](const PathGlob& glob) { return glob.matches(text); });
    };
    if (hit(m_forbidden, given) || hit(m_forbidden, canonical)) return false;
    return hit(m_allowed, canonical);
}

}  // namespace quorvel
