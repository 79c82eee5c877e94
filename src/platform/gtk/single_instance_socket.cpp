/*
 * Accepts same-user connections from the main loop and gives each one a read source and a stall
 * timer. The connection's reader collects incoming bytes. Once a message is complete, the optional
 * activation token and then the message are passed to receive, a one-byte answer is sent, and the
 * connection is dropped. drop removes both sources, except the one currently dispatching, and
 * erasing the owning pointer closes the descriptor. admit caps connections both per peer process
 * and in total.
 */
#include "platform/gtk/single_instance_socket.h"

#include <glib-unix.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

#include "platform/posix/local_socket.h"
#include "shell/handoff.h"
#include "shell/handoff_frame.h"

namespace quorvel::gtk {
namespace {

// A later launch holds one connection at a time; a process with more is not a launch.
constexpr std::size_t k_connections_per_peer = 2;
// Once this many are open, a newcomer gets in only by evicting a connection that has sent nothing
// yet.
constexpr std::size_t k_max_connections = 64;
// The timer is set once and never reset, so a connection still open after this long is dropped
// even if it has sent bytes.
constexpr guint k_stall_limit_ms = 10'000;

}  // namespace

struct SingleInstanceSocket::Connection {
    SingleInstanceSocket* owner;
    posix::UniqueFd fd;
    pid_t peer = 0;
    ConnectionReader reader;
    bool heard = false;  // anything received yet
    guint read_source = 0;
    guint stall_source = 0;
};

SingleInstanceSocket::SingleInstanceSocket(posix::UniqueFd listening, Receive receive)
    : m_listening(std::move(listening)), m_receive(std::move(receive)) {
    m_accept_source = g_unix_fd_add(m_listening.get(), G_IO_IN, on_accept, this);
}

// Each connection is dropped with no dispatching source, so both of its sources are removed before
// the object they point to is freed.
SingleInstanceSocket::~SingleInstanceSocket() {
    while (!m_connections.empty()) drop(m_connections.back().get(), 0);
    if (m_accept_source != 0) g_source_remove(m_accept_source);
}

gboolean SingleInstanceSocket::on_accept(gint, GIOCondition, gpointer data) noexcept {
    auto* self = static_cast<SingleInstanceSocket*>(data);
    pid_t peer = 0;
    // Takes every waiting connection; the loop stops at the first empty descriptor.
    while (posix::UniqueFd fd = posix::accept_same_user(self->m_listening.get(), &peer)) {
        self->admit(std::move(fd), peer);
    }
    return G_SOURCE_CONTINUE;
}

void SingleInstanceSocket::admit(posix::UniqueFd fd, pid_t peer) {
    // A process past its share loses its own oldest connection, nobody else's.
    const auto from_peer = [peer](const auto& connection) { return connection->peer == peer; };
    // A peer that already has two open connections loses the first of them in the vector, which is
    // its oldest, so at most two of its connections stay open.
    if (static_cast<std::size_t>(std::ranges::count_if(m_connections, from_peer)) >= k_connections_per_peer) {
        drop(std::ranges::find_if(m_connections, from_peer)->get(), 0);
    }
    if (m_connections.size() >= k_max_connections) {
        // Full of many processes' connections: the oldest that never said anything goes.
        const auto idle = std::ranges::find_if(m_connections, [](const auto& connection) { return !connection->heard; });
        // Returning destroys fd, which closes the newcomer.
        if (idle == m_connections.end()) return;  // the newcomer is closed at once
        drop(idle->get(), 0);
    }
    try {
        // The sources get a raw pointer to the Connection; it stays valid because the vector moves
        // only the owning pointer, never the object.
        auto connection = std::make_unique<Connection>(Connection{.owner = this, .fd = std::move(fd), .peer = peer});
        connection->read_source = g_unix_fd_add(connection->fd.get(), G_IO_IN, on_readable, connection.get());
        connection->stall_source = g_timeout_add(k_stall_limit_ms, on_stalled, connection.get());
        m_connections.push_back(std::move(connection));
    } catch (...) {
        // Out of memory: this connection is closed unheard.
    }
}

bool SingleInstanceSocket::take(Connection& connection, std::string_view bytes) {
    connection.heard = true;
    const auto state = connection.reader.feed(bytes);
    // A partial message keeps the connection open for more bytes.
    if (state == ConnectionReader::State::reading) return true;
    if (state == ConnectionReader::State::complete) {
        if (const auto& token = connection.reader.activation_token()) m_receive(k_activation_kind, *token);
        m_receive(connection.reader.kind(), connection.reader.payload());
        // The answer byte is best effort: it never blocks, raises no SIGPIPE if the peer has gone,
        // and its result is ignored.
        [[maybe_unused]] const ssize_t sent = ::send(connection.fd.get(), &k_frame_answer, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    return false;
}

gboolean SingleInstanceSocket::on_readable(gint fd, GIOCondition, gpointer data) noexcept {
    auto* connection = static_cast<Connection*>(data);
    SingleInstanceSocket* self = connection->owner;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR) continue;
        // The socket is drained for now; the source waits for more input.
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return G_SOURCE_CONTINUE;
        // An error, or closed before the message was whole: dropped unheard.
        bool open = false;
        try {
            // A got of 0 means the peer closed the connection.
            open = got > 0 && self->take(*connection, {buffer, static_cast<std::size_t>(got)});
        } catch (...) {
            // Out of memory while collecting a message: the connection goes.
        }
        if (open) continue;
        // The read source is passed as dispatching, because returning G_SOURCE_REMOVE makes GLib
        // remove it.
        self->drop(connection, connection->read_source);
        return G_SOURCE_REMOVE;
    }
}

gboolean SingleInstanceSocket::on_stalled(gpointer data) noexcept {
    auto* connection = static_cast<Connection*>(data);
    // Likewise, the stall source removes itself through its return value.
    connection->owner->drop(connection, connection->stall_source);
    return G_SOURCE_REMOVE;
}

void SingleInstanceSocket::drop(Connection* connection, guint dispatching) {
    for (const guint source : {connection->read_source, connection->stall_source}) {
        if (source != 0 && source != dispatching) g_source_remove(source);
    }
    // Erasing destroys the Connection, so the pointer must not be used after this call.
    std::erase_if(m_connections, [&](const auto& candidate) { return candidate.get() == connection; });
}

}  // namespace quorvel::gtk
