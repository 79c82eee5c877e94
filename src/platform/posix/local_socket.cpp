/*
 * Unix stream sockets bound to a file path, for listening, connecting and accepting only peers
 * with this process's effective uid. send_and_wait writes a message and waits for a one-byte
 * answer or a close. Every socket is non-blocking and close-on-exec, and each wait polls until a
 * steady-clock deadline.
 */
#include "platform/posix/local_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace quorvel::posix {
namespace {

Unexpected<Error> system_error(std::string_view what) {
    return fail(ErrorKind::io, std::string(what) + ": " + std::strerror(errno));
}

// A socket's address, and the folder it names while the address is in use. A path too long for
// an address (a deep home folder) is reached through the open folder: /proc/self/fd/N/name.
struct LocalAddress {
    sockaddr_un address{};
    // The folder must stay open until bind or connect has used the address; it closes when the
    // LocalAddress goes out of scope.
    UniqueFd folder;
};

Result<LocalAddress> address_of(const std::string& path) {
    LocalAddress local;
    local.address.sun_family = AF_UNIX;
    std::string name = path;
    // sun_path also needs room for the NUL, hence >=. For example, with the folder open as fd 7,
    // "/deep/…/sock" becomes "/proc/self/fd/7/sock", and substr(slash) keeps the '/'.
    if (name.size() >= sizeof local.address.sun_path) {
        const std::size_t slash = path.rfind('/');
        if (slash == std::string::npos) return fail(ErrorKind::platform, "socket path too long: " + path);
        local.folder.reset(::open(path.substr(0, slash + 1).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!local.folder) return system_error("cannot open the folder of " + path);
        name = "/proc/self/fd/" + std::to_string(local.folder.get()) + path.substr(slash);
        if (name.size() >= sizeof local.address.sun_path) return fail(ErrorKind::platform, "socket path too long: " + path);
    }
    std::memcpy(local.address.sun_path, name.c_str(), name.size() + 1);
    return local;
}

Result<UniqueFd> new_socket() {
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd) return system_error("cannot create a socket");
    return fd;
}

// Waits until `fd` is ready for `events`; false at the deadline or on an error.
bool wait_for(int fd, short events, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        // Rounding up means 0.3 ms left waits 1 ms instead of returning early. EINTR goes round
        // the loop again and recomputes the time left.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd watch{fd, events, 0};
        const int ready = ::poll(&watch, 1, static_cast<int>(left.count()));
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return false;
    }
}

}  // namespace

Result<UniqueFd> listen_local(const std::string& path) {
    auto address = address_of(path);
    if (!address) return Unexpected<Error>(address.error());
    auto fd = new_socket();
    if (!fd) return fd;
    // bind fails on an existing path, so a socket file left behind is removed first; a missing one
    // is fine.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return system_error("cannot remove " + path);
    if (::bind(fd->get(), reinterpret_cast<const sockaddr*>(&address->address), sizeof address->address) != 0) {
        return system_error("cannot bind " + path);
    }
    // The file's mode is set after bind, which is what creates the file.
    if (::chmod(path.c_str(), 0600) != 0) return system_error("cannot protect " + path);
    if (::listen(fd->get(), 16) != 0) return system_error("cannot listen on " + path);
    return fd;
}

Result<UniqueFd> connect_local(const std::string& path) {
    auto address = address_of(path);
    if (!address) return Unexpected<Error>(address.error());
    auto fd = new_socket();
    if (!fd) return fd;
    if (::connect(fd->get(), reinterpret_cast<const sockaddr*>(&address->address), sizeof address->address) != 0) {
        return system_error("cannot connect to " + path);
    }
    return fd;
}

UniqueFd accept_same_user(int listening_fd, pid_t* peer_pid) {
    for (;;) {
        // The listening socket is non-blocking, so with nothing pending accept4 fails with EAGAIN
        // and an empty descriptor is returned.
        UniqueFd fd(::accept4(listening_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!fd) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return fd;
        }
        ucred peer{};
        socklen_t size = sizeof peer;
        // A connection from another uid, or one whose credentials cannot be read, is closed when
        // fd is replaced, and the loop accepts the next.
        if (::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid()) {
            if (peer_pid != nullptr) *peer_pid = peer.pid;
            return fd;
        }
    }
}

Result<void> send_and_wait(int fd, std::string_view bytes, std::chrono::steady_clock::time_point deadline) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a closed receiver into an EPIPE error instead of SIGPIPE. A zero
        // send, EAGAIN or EINTR waits for room until the deadline.
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        } else if (sent < 0 && errno != EAGAIN && errno != EINTR) {
            return system_error("cannot send");
        } else if (!wait_for(fd, POLLOUT, deadline)) {
            return fail(ErrorKind::io, "the receiver did not take the message in time");
        }
    }
    for (;;) {
        char answer = 0;
        const ssize_t got = ::recv(fd, &answer, 1, 0);
        if (got >= 0) return {};  // the answer, or the receiver closed: either way it is done
        if (errno != EAGAIN && errno != EINTR) return system_error("cannot receive");
        if (!wait_for(fd, POLLIN, deadline)) return fail(ErrorKind::io, "the receiver did not answer in time");
    }
}

}  // namespace quorvel::posix
