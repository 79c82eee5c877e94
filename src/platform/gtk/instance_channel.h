#pragma once
#include <memory>
#include <string>

#include "platform/gtk/single_instance_socket.h"
#include "platform/posix/unique_fd.h"
#include "shell/instance_channel.h"

namespace quorvel::gtk {

// The single-instance guard on Linux: a lock file and a local socket in a folder private to the
// user (normally $XDG_RUNTIME_DIR, so one per user session), the socket served by the main loop.
class LocalInstanceChannel final : public InstanceChannel {
public:
    LocalInstanceChannel() = default;
    ~LocalInstanceChannel() override { release(); }
    LocalInstanceChannel(const LocalInstanceChannel&) = delete;
    LocalInstanceChannel& operator=(const LocalInstanceChannel&) = delete;

    Result<InstanceRole> acquire(const InstanceNames& names) override;
    bool look() override;
    void send(std::uint64_t kind, std::string_view payload, std::chrono::milliseconds limit) override;
    std::string launch_payload() const override;
    std::string launch_activation_token() const override;
    Result<void> serve(std::function<void(std::uint64_t kind, std::string_view payload)> receive) override;
    void release() override;

private:
    std::string m_lock_path;
    std::string m_socket_path;
    posix::UniqueFd m_lock;
    posix::UniqueFd m_peer;       // the first instance's socket, once a look found it
    std::string m_pending_token;  // the activation token's frame, sent with the hand-off
    std::unique_ptr<SingleInstanceSocket> m_socket;
};

}  // namespace quorvel::gtk
