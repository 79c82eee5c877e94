#include "platform/gtk/single_instance_socket.h"

#include <glib-unix.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

#include "platform/posix/local_socket.h"
#include "shell/handoff_frame.h"

namespace quorvel::gtk {
namespace {

constexpr std::size_t k_max_connections = 8;
constexpr guint k_stall_limit_ms = 10'000;

}  // namespace

struct SingleInstanceSocket::Connection {
    SingleInstanceSocket* owner;
    posix::UniqueFd fd;
    FrameReader reader;
    guint read_source = 0;
    guint stall_source = 0;
};

SingleInstanceSocket::SingleInstanceSocket(posix::UniqueFd listening, Receive receive)
    : m_listening(std::move(listening)), m_receive(std::move(receive)) {
    m_accept_source = g_unix_fd_add(m_listening.get(), G_IO_IN, on_accept, this);
}

SingleInstanceSocket::~SingleInstanceSocket() {
    while (!m_connections.empty()) drop(m_connections.back().get(), 0);
    if (m_accept_source != 0) g_source_remove(m_accept_source);
}

gboolean SingleInstanceSocket::on_accept(gint, GIOCondition, gpointer data) noexcept {
    auto* self = static_cast<SingleInstanceSocket*>(data);
    while (posix::UniqueFd fd = posix::accept_same_user(self->m_listening.get())) {
        if (self->m_connections.size() >= k_max_connections) continue;  // closed at once
        auto connection = std::make_unique<Connection>(Connection{self, std::move(fd), {}});
        connection->read_source = g_unix_fd_add(connection->fd.get(), G_IO_IN, on_readable, connection.get());
        connection->stall_source = g_timeout_add(k_stall_limit_ms, on_stalled, connection.get());
        self->m_connections.push_back(std::move(connection));
    }
    return G_SOURCE_CONTINUE;
}

gboolean SingleInstanceSocket::on_readable(gint fd, GIOCondition, gpointer data) noexcept {
    auto* connection = static_cast<Connection*>(data);
    SingleInstanceSocket* self = connection->owner;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return G_SOURCE_CONTINUE;
        const auto state = got > 0 ? connection->reader.feed({buffer, static_cast<std::size_t>(got)})
                                   : FrameReader::State::refused;  // closed before the frame was whole
        if (state == FrameReader::State::reading) continue;
        if (state == FrameReader::State::complete) {
            self->m_receive(connection->reader.kind(), connection->reader.payload());
            [[maybe_unused]] const ssize_t sent = ::send(fd, &k_frame_answer, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        }
        self->drop(connection, connection->read_source);
        return G_SOURCE_REMOVE;
    }
}

gboolean SingleInstanceSocket::on_stalled(gpointer data) noexcept {
    auto* connection = static_cast<Connection*>(data);
    connection->owner->drop(connection, connection->stall_source);
    return G_SOURCE_REMOVE;
}

void SingleInstanceSocket::drop(Connection* connection, guint dispatching) {
    for (const guint source : {connection->read_source, connection->stall_source}) {
        if (source != 0 && source != dispatching) g_source_remove(source);
    }
    std::erase_if(m_connections, [&](const auto& candidate) { return candidate.get() == connection; });
}

}  // namespace quorvel::gtk
