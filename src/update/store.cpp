/*
 * Handles the file-system steps of an update: writing a payload to a file that must be new,
 * mapping archive entry names to relative paths, and finding the unpacked installer. io_message
 * gives every I/O failure the same form, the system's text followed by the path in parentheses.
 * When a directory has no installer, the error is no_installer_in_archive rather than io.
 */
#include "update/store.h"

#include "core/path_text.h"

#include <cerrno>
#include <fstream>

namespace quorvel::update {

std::string io_message(const std::error_code& error, const std::filesystem::path& path) {
    // For example: "Permission denied (/tmp/app.exe)".
    return error.message() + " (" + path_text(path) + ")";
}

Expected<void, UpdateError> write_new_file(const std::filesystem::path& path, const ByteChunks& bytes) {
    std::error_code error;
    // symlink_status does not follow links, so even a dangling link counts as taken. A status
    // error yields file_type::none, which is refused too.
    if (std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found) {
        return update_fail(UpdateErrorKind::io, io_message(std::make_error_code(std::errc::file_exists), path));
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (const auto piece : bytes.pieces()) {
        // Writing stops at the first failed piece.
        if (!out) break;
        out.write(reinterpret_cast<const char*>(piece.data()), static_cast<std::streamsize>(piece.size()));
    }
    out.close();
    // close flushes the stream, and a failed flush sets failbit, so this one test covers open,
    // write and flush. When errno holds nothing, EIO is reported. The partial file is then
    // removed, and any error from that removal is ignored.
    if (!out) {
        const std::error_code cause(errno != 0 ? errno : EIO, std::generic_category());
        std::filesystem::remove(path, error);
        return update_fail(UpdateErrorKind::io, io_message(cause, path));
    }
    return {};
}

std::optional<std::filesystem::path> safe_entry_path(std::string_view entry_name) {
    if (entry_name.empty() || entry_name.front() == '/') return std::nullopt;
    // The explicit length of 3 keeps the NUL byte in the set; a plain literal would end before it.
    if (entry_name.find_first_of(std::string_view("\\:\0", 3)) != std::string_view::npos) return std::nullopt;
    std::filesystem::path relative;
    // Splits the name on '/', dropping empty and "." parts. "a/./b//c" becomes a/b/c, "a/../b" is
    // refused, and "./" leaves an empty path, which is refused below.
    while (!entry_name.empty()) {
        const std::size_t slash = entry_name.find('/');
        const std::string_view part = entry_name.substr(0, slash);
        if (part == "..") return std::nullopt;
        if (!part.empty() && part != ".") relative /= path_from_utf8(part);
        entry_name.remove_prefix(slash == std::string_view::npos ? entry_name.size() : slash + 1);
    }
    if (relative.empty()) return std::nullopt;
    return relative;
}

UpdateResult<std::pair<std::filesystem::path, InstallerKind>> find_installer(const std::filesystem::path& directory) {
    std::error_code error;
    std::filesystem::directory_iterator entries(directory, error);
    if (error) return update_fail(UpdateErrorKind::io, io_message(error, directory));
    // increment(error) reports errors through the code instead of throwing.
    for (; entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        if (error) return update_fail(UpdateErrorKind::io, io_message(error, directory));
        const std::filesystem::directory_entry& entry = *entries;
        const std::u8string name = entry.path().filename().u8string();
        const bool exe = name.ends_with(u8".exe");
        const bool msi = name.ends_with(u8".msi");
        // The name is tested first. is_regular_file follows links, so a link to a regular file is
        // accepted. The suffix test is case-sensitive.
        if ((exe || msi) && entry.is_regular_file(error)) {
            return std::pair{entry.path(), exe ? InstallerKind::nsis : InstallerKind::msi};
        }
    }
    // Catches an error left by the last increment or is_regular_file call after the loop has
    // ended.
    if (error) return update_fail(UpdateErrorKind::io, io_message(error, directory));
    return Unexpected<UpdateError>(errors::no_installer_in_archive());
}

}  // namespace quorvel::update
