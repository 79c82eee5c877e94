/*
 * Moves a file only when nothing is at the target yet. It uses the kernel's no-replace rename
 * where that exists, and otherwise reserves the target with an exclusively created placeholder.
 * Either way it reports done, taken or failed.
 */
#include "platform/posix/move_without_replacing.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace quorvel::posix {

Moved move_without_replacing(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return Moved::done;
    if (errno == EEXIST) return Moved::taken;
    // These errors mean the kernel or file system lacks the no-replace flag, so the placeholder
    // method is tried instead.
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return Moved::failed;
    return move_by_reserving(from, to);
}

Moved move_by_reserving(const std::string& from, const std::string& to) {
    if (::access(from.c_str(), F_OK) != 0) return Moved::failed;
    // O_EXCL with O_NOFOLLOW refuses any existing entry, even a dangling link.
    const int reserved = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (reserved < 0) return errno == EEXIST ? Moved::taken : Moved::failed;
    ::close(reserved);
    if (std::rename(from.c_str(), to.c_str()) == 0) return Moved::done;
    ::unlink(to.c_str());
    return Moved::failed;
}

}  // namespace quorvel::posix
