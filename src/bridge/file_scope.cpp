#include "bridge/file_scope.h"

#include <algorithm>
#include <filesystem>

#include "core/file_io.h"
#include "core/path_text.h"

namespace quorvel {

namespace {

// The same form as WriteTarget::canonical(), so that what the user chose matches the writes.
std::string canonical_folder(const std::filesystem::path& path) {
    if (!path.is_absolute()) return {};
    auto canonical = canonical_folder_text(path_text(path));
    return canonical ? std::move(*canonical) : std::string();
}

// "/" and "C:/" end in their separator; other folders get one.
std::string below(const std::string& folder) { return folder.ends_with('/') ? folder : folder + "/"; }

// A chosen file is allowed by its name in its folder: writes never follow a link at that
// name, so the link's target is not what the user chose.
std::string canonical_file(const std::filesystem::path& path) {
    const std::filesystem::path name = path.filename();
    if (name.empty() || name == "." || name == "..") return {};
    const std::string folder = canonical_folder(path.parent_path());
    if (folder.empty()) return {};
    return below(folder) + path_text(name);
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
    const std::string canonical = canonical_file(path_from_utf8(path));
    if (canonical.empty()) return fail(ErrorKind::io, "cannot resolve the chosen path " + std::string(path));
    return add(m_allowed, PathGlob::escape(canonical));
}

Result<void> FileWriteScope::allow_directory(std::string_view path, Depth depth) {
    const std::string canonical = canonical_folder(path_from_utf8(path));
    if (canonical.empty()) return fail(ErrorKind::io, "cannot resolve the chosen path " + std::string(path));
    const std::string base = PathGlob::escape(canonical);
    if (auto added = add(m_allowed, base); !added) return added;
    return add(m_allowed, below(base) + (depth == Depth::subtree ? "**" : "*"));
}

Result<void> FileWriteScope::forbid(std::string_view pattern) { return add(m_forbidden, std::string(pattern)); }

bool FileWriteScope::allows(std::string_view canonical, std::string_view as_given) const {
    const std::string given = generic_path_text(path_from_utf8(as_given));
    const std::lock_guard lock(m_mutex);
    const auto hit = [](const std::vector<PathGlob>& globs, std::string_view text) {
        return std::any_of(globs.begin(), globs.end(), [&](const PathGlob& glob) { return glob.matches(text); });
    };
    if (hit(m_forbidden, given) || hit(m_forbidden, canonical)) return false;
    return hit(m_allowed, canonical);
}

}  // namespace quorvel
