#pragma once
#include <chrono>
#include <functional>

#include "core/error.h"
#include "shell/handoff.h"
#include "shell/instance_channel.h"
#include "shell/service_registry.h"

namespace quorvel {

inline constexpr int k_receiver_looks = 40;
inline constexpr std::chrono::milliseconds k_look_interval{25};
inline constexpr std::chrono::milliseconds k_send_limit{10'000};

using SecondLaunchHandler = std::function<void(const SecondLaunch& launch)>;
using Sleep = std::function<void(std::chrono::milliseconds)>;

// Runs the guard at startup. The first instance starts serving and gets `run`; a later launch
// hands its command line over to the first and gets `end`.
LaunchOutcome start_single_instance(InstanceChannel& channel, const InstanceNames& names,
                                    SecondLaunchHandler on_second_launch, const Sleep& sleep);

// The program's second-launch handler: brings the window labelled `main` back, if it exists,
// with the launch's activation token.
void bring_back_main_window(WindowShell& shell, std::string_view activation_token);

// The `single-instance` service of the registry.
Service single_instance_service(InstanceChannel& channel, SecondLaunchHandler on_second_launch, Sleep sleep);

}  // namespace quorvel
