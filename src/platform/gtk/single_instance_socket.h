#pragma once
#include <glib.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/posix/unique_fd.h"

namespace quorvel::gtk {

// Serves the single-instance socket on the main loop. Each connection brings one framed message,
// which is passed to `receive` and answered, optionally preceded by the launch's activation token
// (kind 1544) on the same connection: the token is passed on just before the message it came
// with, and never without it. A connection that stalls is dropped after 10 s; one process keeps
// at most a few connections open at once, so that idle ones never crowd out a real hand-off.
class SingleInstanceSocket {
public:
    using Receive = std::function<void(std::uint64_t kind, std::string_view payload)>;

    SingleInstanceSocket(posix::UniqueFd listening, Receive receive);
    ~SingleInstanceSocket();
    SingleInstanceSocket(const SingleInstanceSocket&) = delete;
    SingleInstanceSocket& operator=(const SingleInstanceSocket&) = delete;

private:
    struct Connection;

    void admit(posix::UniqueFd fd, pid_t peer);
    // Handles the bytes received; false once the connection is done with.
    bool take(Connection& connection, std::string_view bytes);
    static gboolean on_accept(gint fd, GIOCondition condition, gpointer self) noexcept;
    static gboolean on_readable(gint fd, GIOCondition condition, gpointer connection) noexcept;
    static gboolean on_stalled(gpointer connection) noexcept;
    // Forgets a connection; `dispatching` is the source whose callback is running, which GLib
    // removes itself when the callback says so.
    void drop(Connection* connection, guint dispatching);

    posix::UniqueFd m_listening;
    Receive m_receive;
    guint m_accept_source = 0;
    std::vector<std::unique_ptr<Connection>> m_connections;
};

}  // namespace quorvel::gtk
