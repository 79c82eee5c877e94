/*
 * Provides the POSIX system ties for the updater. It reads the running program's path from
 * /proc/self/exe, tests whether the program's folder can take new files, and writes standard-error
 * lines without ever blocking or being ended by SIGPIPE.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>
#include <string>

#include "update/system.h"

namespace quorvel::update {

UpdateResult<std::filesystem::path> current_executable_path() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return update_fail(UpdateErrorKind::io, error.message());
    return path;
}

bool can_replace(const std::filesystem::path& executable) {
    std::error_code error;
    const std::filesystem::path target = std::filesystem::canonical(executable, error);
    if (error) return false;
    // AT_EACCESS checks with the effective user and group. Write access is tested on the folder,
    // because replacing the program means creating a new entry there.
    return ::faccessat(AT_FDCWD, target.parent_path().c_str(), W_OK, AT_EACCESS) == 0;
}

void StderrLineWriter::write_line(std::string_view line) noexcept {
    // Longer lines could be split by a pipe, or block on one with little room.
    char buffer[PIPE_BUF];
    // One byte is kept for the '\n'. With a PIPE_BUF of 4096, a 5000-byte line becomes 4095 bytes
    // plus '\n', which is one atomic write.
    const std::size_t length = std::min(line.size(), sizeof buffer - 1);
    std::copy_n(line.data(), length, buffer);
    buffer[length] = '\n';

    pollfd ready{.fd = STDERR_FILENO, .events = POLLOUT, .revents = 0};
    // A zero timeout makes poll only look: a stream that cannot take data right now loses the
    // line.
    if (::poll(&ready, 1, 0) != 1 || (ready.revents & POLLOUT) == 0) return;

    // A reader that went away must not end the program through SIGPIPE.
    sigset_t pipe_signal;
    sigset_t previous;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    // With SIGPIPE blocked, a write to a closed pipe fails with EPIPE instead of ending the
    // process. The signal left pending is drained with sigtimedwait, so restoring the mask does
    // not deliver it.
    if (pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous) != 0) return;
    // errno is saved and restored, so a caller's errno is the same after the call.
    const int saved_errno = errno;
    const ssize_t written = ::write(STDERR_FILENO, buffer, length + 1);
    if (written < 0 && errno == EPIPE) {
        const timespec no_wait{0, 0};
        while (sigtimedwait(&pipe_signal, nullptr, &no_wait) > 0) {
        }
    }
    errno = saved_errno;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace quorvel::update
