#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "shell/instance_names.h"

namespace quorvel {

enum class InstanceRole { first, later };

// The system objects of the single-instance guard: a per-user lock that the first instance holds
// for its whole life, and a receiver that its main loop serves (Windows: a named mutex and a
// message window; Linux: a lock file and a local socket).
class InstanceChannel {
public:
    virtual ~InstanceChannel() = default;

    // Takes the lock; `later` when another launch of this user holds it. An error means that no
    // guard can be set up here.
    virtual Result<InstanceRole> acquire(const InstanceNames& names) = 0;

    // Later launch: one look for the first instance's receiver; true once found.
    virtual bool look() = 0;
    // Sends one message to the receiver found and waits at most `limit` for it to be handled.
    virtual void send(std::uint64_t kind, std::string_view payload, std::chrono::milliseconds limit) = 0;
    // This launch's working directory and command line as a hand-off payload (kind 1543).
    virtual std::string launch_payload() const = 0;
    // The token this launch was given to raise a window with; empty where there is none.
    virtual std::string launch_activation_token() const { return {}; }

    // First instance: delivers every message received, on the main thread, once the loop runs.
    virtual Result<void> serve(std::function<void(std::uint64_t kind, std::string_view payload)> receive) = 0;
    // Stops receiving and releases the lock.
    virtual void release() = 0;
};

}  // namespace quorvel
