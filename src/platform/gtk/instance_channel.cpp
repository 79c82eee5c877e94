/*
 * Implements the single-instance channel with a lock file and a local socket in a folder private
 * to the user. acquire must run first: it fixes both paths and, when the lock is free, holds it as
 * the first instance. A later instance uses look to connect to the first instance's socket and
 * send to pass its launch over; the first instance uses serve to listen. release removes the
 * socket and lets go of the lock.
 */
#include "platform/gtk/instance_channel.h"

#include <unistd.h>

#include <cstdlib>
#include <utility>

#include "platform/posix/instance_lock.h"
#include "platform/posix/launch_payload.h"
#include "platform/posix/local_socket.h"
#include "shell/handoff.h"
#include "shell/handoff_frame.h"

namespace quorvel::gtk {

Result<InstanceRole> LocalInstanceChannel::acquire(const InstanceNames& names) {
    // Any lock from an earlier acquire is released before new paths are chosen.
    m_lock.reset();
    auto dir = posix::private_runtime_dir(std::getenv("XDG_RUNTIME_DIR"), std::getenv("XDG_CACHE_HOME"),
                                          std::getenv("HOME"), names.mutex, ::geteuid());
    if (!dir) return Unexpected<Error>(dir.error());
    m_lock_path = *dir + "/" + names.mutex;
    m_socket_path = *dir + "/" + names.window_title;
    auto lock = posix::try_lock_file(m_lock_path);
    if (!lock) return Unexpected<Error>(lock.error());
    // Another process holds the lock: this one is a later instance and keeps no lock.
    if (lock->state == posix::LockState::held_elsewhere) return InstanceRole::later;
    m_lock = std::move(lock->fd);
    return InstanceRole::first;
}

bool LocalInstanceChannel::look() {
    auto peer = posix::connect_local(m_socket_path);
    if (peer) m_peer = std::move(*peer);
    // On failure m_peer keeps whatever it held before.
    return static_cast<bool>(peer);
}

void LocalInstanceChannel::send(std::uint64_t kind, std::string_view payload, std::chrono::milliseconds limit) {
    // The activation token travels with the hand-off that follows it, on one connection, so that
    // the first instance can never pair it with another launch's hand-off.
    if (kind == k_activation_kind) {
        m_pending_token = frame_handoff(kind, payload);
        return;
    }
    // With no peer the hand-off is dropped, and any pending token stays.
    if (!m_peer) return;
    // The token frame goes first and is emptied, so it is sent at most once.
    const std::string frames = std::exchange(m_pending_token, {}) + frame_handoff(kind, payload);
    (void)posix::send_and_wait(m_peer.get(), frames, std::chrono::steady_clock::now() + limit);
    // The connection serves a single hand-off; another send needs a new look.
    m_peer.reset();
}

std::string LocalInstanceChannel::launch_payload() const {
    return posix::launch_payload();
}

std::string LocalInstanceChannel::launch_activation_token() const {
    return posix::launch_activation_token(std::getenv("XDG_ACTIVATION_TOKEN"), std::getenv("DESKTOP_STARTUP_ID"));
}

Result<void> LocalInstanceChannel::serve(std::function<void(std::uint64_t, std::string_view)> receive) {
    // Only the lock holder may listen, so a later instance cannot take the socket path.
    if (!m_lock) return fail(ErrorKind::platform, "the single-instance lock is not held");
    auto listening = posix::listen_local(m_socket_path);
    if (!listening) return Unexpected<Error>(listening.error());
    m_socket = std::make_unique<SingleInstanceSocket>(std::move(*listening), std::move(receive));
    return {};
}

void LocalInstanceChannel::release() {
    if (m_socket) {
        m_socket.reset();
        ::unlink(m_socket_path.c_str());  // still holding the lock: the path is ours to remove
    }
    m_peer.reset();
    m_lock.reset();
}

}  // namespace quorvel::gtk
