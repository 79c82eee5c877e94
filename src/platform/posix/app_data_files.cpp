/*
 * Reads files and replaces them whole under m_root/<folder>/<name> using plain POSIX calls.
 * replace creates the folder chain and removes temporaries left over for the same name. It then
 * writes the content to a mkostemp file beside the target, flushes it, renames it over the target
 * and flushes the folder. On any failure the temporary is unlinked and the old file stays as it
 * was. Errors name the failing path and carry strerror's text.
 */
#include "platform/posix/app_data_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/posix/unique_fd.h"

namespace quorvel::posix {
namespace {

// Reads errno, so it must be called straight after the failing call, before anything else can
// change it.
Unexpected<Error> system_error(std::string_view what, const std::string& path) {
    return fail(ErrorKind::io, std::string(what) + " " + path + ": " + std::strerror(errno));
}

// Like `mkdir -p`; folders it creates are private to the user, as the configuration folder is.
Result<void> make_folders(const std::string& path) {
    // The search starts at index 1 so that a leading '/' yields no empty prefix.
    // "/home/u/.config/app" creates "/home", "/home/u", "/home/u/.config", then the full path
    // (npos takes the whole string); EEXIST is accepted at each step.
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string prefix = path.substr(0, slash);
        if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return system_error("cannot create", prefix);
        if (slash == std::string::npos) return {};
    }
}

Result<void> write_all(int fd, std::string_view bytes, const std::string& path) {
    while (!bytes.empty()) {
        // Short writes continue from where they stopped, and EINTR retries the same bytes.
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return system_error("cannot write", path);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

// Flushes the folder's entries, so that the rename itself survives a power loss.
void sync_folder(const std::string& folder) {
    const UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A failure to open or flush the folder is ignored: by then the new file is already in place.
    if (fd) ::fsync(fd.get());
}

// What was left of earlier replaces. Only regular files with the exact temporary names go;
// failures leave them for the next time.
void remove_stale_temporaries(const std::string& folder, std::string_view name) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return;
    const int fd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        struct stat info {};
        if (!is_temporary_of(name, entry->d_name)) continue;
        // The entry is inspected without following links, so a link bearing a temporary's name is
        // left alone.
        if (::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode)) {
            ::unlinkat(fd, entry->d_name, 0);
        }
    }
    ::closedir(dir);
}

bool is_temporary_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

bool is_temporary_of(std::string_view name, std::string_view entry) {
    constexpr std::size_t k_letters = 6;
    // For example, for "settings.json" the entry "settings.json.a1B2c3" (13 + 1 + 6 = 20
    // characters) matches, but "settings.json.a1B2c" and "settings.json-a1B2c3" do not; an empty
    // name never matches.
    if (name.empty() || entry.size() != name.size() + 1 + k_letters || !entry.starts_with(name)) return false;
    const std::string_view tail = entry.substr(name.size());
    if (tail.front() != '.') return false;
    for (const char c : tail.substr(1)) {
        if (!is_temporary_letter(c)) return false;
    }
    return true;
}

std::string config_home(const char* xdg_config_home, const char* home) {
    // An empty or relative XDG_CONFIG_HOME is ignored; with HOME unset too, the result is
    // "/.config".
    if (xdg_config_home != nullptr && xdg_config_home[0] == '/') return xdg_config_home;
    return std::string(home != nullptr ? home : "") + "/.config";
}

Result<std::string> PosixAppDataFiles::read(std::string_view folder, std::string_view name) const {
    const std::string path = m_root + "/" + std::string(folder) + "/" + std::string(name);
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return system_error("cannot open", path);
    std::string content;
    char buffer[16384];
    // Reads 16 KiB at a time until read returns 0, retrying on EINTR.
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got == 0) return content;
        if (got < 0) {
            if (errno == EINTR) continue;
            return system_error("cannot read", path);
        }
        content.append(buffer, static_cast<std::size_t>(got));
    }
}

Result<void> PosixAppDataFiles::replace(std::string_view folder, std::string_view name, std::string_view content) {
    const std::string dir = m_root + "/" + std::string(folder);
    const std::string path = dir + "/" + std::string(name);
    if (auto made = make_folders(dir); !made) return made;
    remove_stale_temporaries(dir, name);
    std::string temp = path + ".XXXXXX";  // created private to the user, like the folder
    // mkostemp rewrites the six X's inside temp, so afterwards temp holds the real name used for
    // the rename and the unlink.
    const UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (!fd) return system_error("cannot create a temporary file in", dir);
    auto written = write_all(fd.get(), content, temp);
    // Each step runs only when the one before it succeeded, and `written` keeps the first error.
    if (written && ::fsync(fd.get()) != 0) written = system_error("cannot flush", temp);
    if (written && ::rename(temp.c_str(), path.c_str()) != 0) written = system_error("cannot rename over", path);
    // The rename is the only step that touches the target, so a failure anywhere leaves the old
    // content whole.
    if (!written) {
        ::unlink(temp.c_str());
        return written;
    }
    sync_folder(dir);
    return {};
}

}  // namespace quorvel::posix
