/*
 * Finds a folder private to one user and takes a non-waiting exclusive flock on a file in it.
 * private_runtime_dir tries XDG_RUNTIME_DIR first, then a per-uid folder under the cache folder,
 * and accepts only what check_private passes. try_lock_file reports whether the lock was taken
 * here or is held by another open.
 */
#include "platform/posix/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace quorvel::posix {
namespace {

Unexpected<Error> system_error(std::string_view what, const std::string& path) {
    return fail(ErrorKind::io, std::string(what) + " " + path + ": " + std::strerror(errno));
}

// A real folder (not a link), owned by `uid`, closed to everyone else.
Result<void> check_private(const std::string& path, uid_t uid) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return system_error("cannot inspect", path);
    // lstat means a symlink is refused rather than followed, and any group or other permission bit
    // refuses the folder.
    if (!S_ISDIR(info.st_mode) || info.st_uid != uid || (info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        return fail(ErrorKind::platform, path + " is not a private folder of this user");
    }
    return {};
}

}  // namespace

Result<std::string> private_runtime_dir(const char* xdg_runtime_dir, const char* xdg_cache_home, const char* home,
                                        std::string_view fallback_name, uid_t uid) {
    if (xdg_runtime_dir != nullptr && xdg_runtime_dir[0] == '/') {
        std::string dir(xdg_runtime_dir);
        // A runtime folder that fails the check is passed over, and the cache fallback is used
        // without an error.
        if (check_private(dir, uid)) return dir;
    }
    std::string cache;
    if (xdg_cache_home != nullptr && xdg_cache_home[0] == '/') {
        cache = xdg_cache_home;
    } else if (home != nullptr && home[0] == '/') {
        cache = std::string(home) + "/.cache";
    } else {
        return fail(ErrorKind::platform, "no private folder for the single-instance lock: neither XDG_RUNTIME_DIR, "
                                         "XDG_CACHE_HOME nor HOME names one");
    }
    std::error_code error;
    std::filesystem::create_directories(cache, error);
    if (error) return fail(ErrorKind::io, "cannot create " + cache + ": " + error.message());
    // For example, the cache "/home/u/.cache", fallback "app" and uid 1000 give
    // "/home/u/.cache/app-1000".
    const std::string dir = cache + "/" + std::string(fallback_name) + "-" + std::to_string(uid);
    // An existing entry is accepted here; check_private then decides whether it is usable.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return system_error("cannot create", dir);
    if (auto checked = check_private(dir, uid); !checked) return Unexpected<Error>(checked.error());
    return dir;
}

Result<FileLock> try_lock_file(const std::string& path) {
    // O_NOFOLLOW makes the open fail on a symlink at the lock path; a new file is created with
    // mode 0600.
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd) return system_error("cannot open", path);
    // EINTR retries the lock; EWOULDBLOCK means another open holds it, and this descriptor closes
    // on return.
    while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) return FileLock{LockState::held_elsewhere, UniqueFd()};
        if (errno != EINTR) return system_error("cannot lock", path);
    }
    return FileLock{LockState::taken, std::move(fd)};
}

}  // namespace quorvel::posix
