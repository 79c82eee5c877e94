#pragma once
#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>

#include "core/error.h"
#include "platform/posix/unique_fd.h"

namespace quorvel::posix {

// Binds and listens on a Unix stream socket at `path`, non-blocking. Whatever is at the path is
// removed first: call it only while holding the lock that makes the caller the socket's owner.
// The socket file is readable and writable by its owner alone.
Result<UniqueFd> listen_local(const std::string& path);

// Connects without waiting; an error when nobody listens at `path` (yet).
Result<UniqueFd> connect_local(const std::string& path);

// Accepts one waiting connection, non-blocking; connections from other users are closed at once.
// An empty descriptor when nothing (acceptable) was waiting. `peer_pid`, when given, receives the
// process id of the connecting process.
UniqueFd accept_same_user(int listening_fd, pid_t* peer_pid = nullptr);

// Writes all of `bytes`, then waits for one answer byte or the end of the stream; gives up at the
// deadline.
Result<void> send_and_wait(int fd, std::string_view bytes, std::chrono::steady_clock::time_point deadline);

}  // namespace quorvel::posix
