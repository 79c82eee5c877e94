#include "shell/single_instance.h"

#include <utility>

#include "shell/activation.h"
#include "shell/main_window.h"

namespace quorvel {
namespace {

bool find_receiver(InstanceChannel& channel, const Sleep& sleep) {
    for (int look = 1; look <= k_receiver_looks; ++look) {
        if (channel.look()) return true;
        if (look < k_receiver_looks) sleep(k_look_interval);
    }
    return false;
}

// Returns true when the hand-off reached a first instance.
bool hand_over(InstanceChannel& channel, const Sleep& sleep) {
    if (!find_receiver(channel, sleep)) return false;
    if (const std::string token = channel.launch_activation_token(); is_activation_token(token)) {
        channel.send(k_activation_kind, token, k_send_limit);
        if (!channel.look()) return false;  // the holder ended in between
    }
    channel.send(k_handoff_kind, channel.launch_payload(), k_send_limit);
    return true;
}

}  // namespace

LaunchOutcome start_single_instance(InstanceChannel& channel, const InstanceNames& names,
                                    SecondLaunchHandler on_second_launch, const Sleep& sleep) {
    auto role = channel.acquire(names);
    if (!role) return LaunchOutcome::run;  // no guard possible: run on our own
    if (*role == InstanceRole::later) {
        if (hand_over(channel, sleep)) return LaunchOutcome::end;
        // Nobody answered: the holder may have ended meanwhile. Take its place rather than
        // end a launch that reached nobody.
        role = channel.acquire(names);
        if (!role) return LaunchOutcome::run;
        if (*role == InstanceRole::later) return LaunchOutcome::end;
    }
    auto served = channel.serve([handler = std::move(on_second_launch), token = std::string()](
                                    std::uint64_t kind, std::string_view payload) mutable {
        if (kind == k_activation_kind) {
            token = is_activation_token(payload) ? std::string(payload) : std::string();
            return;
        }
        // A token belongs to the message right after it, whatever that is: it never waits for another.
        std::string launch_token = std::exchange(token, {});
        if (auto launch = decode_handoff(kind, payload)) {
            launch->activation_token = std::move(launch_token);
            handler(*launch);
        }
    });
    // A lock without a receiver would make every later launch end unheard: run unguarded instead.
    if (!served) channel.release();
    return LaunchOutcome::run;
}

void bring_back_main_window(WindowShell& shell, std::string_view activation_token) {
    Window* window = shell.find_window(k_main_window_label);
    if (window == nullptr) return;
    window->unminimize();
    window->focus_for_launch(activation_token);
}

Service single_instance_service(InstanceChannel& channel, SecondLaunchHandler on_second_launch, Sleep sleep) {
    return {.name = "single-instance",
            .exit = [&channel] { channel.release(); },
            .claim_launch = [&channel, on_second_launch = std::move(on_second_launch),
                             sleep = std::move(sleep)](const AppConfig& config) -> Result<LaunchOutcome> {
                return start_single_instance(channel, instance_names(config.identifier), on_second_launch, sleep);
            }};
}

}  // namespace quorvel
