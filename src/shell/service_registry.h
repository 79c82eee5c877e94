#pragma once
#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/router.h"
#include "core/error.h"
#include "shell/app_config.h"
#include "shell/window.h"

namespace quorvel {

// What initialising the services decided about this launch.
enum class LaunchOutcome {
    run,
    end,  // another instance took the launch over: end now, with status 0
};

// A built-in service: its hooks run at build, for each new window and at exit;
// `commands` adds the page commands it carries out to the router.
struct Service {
    std::string name;
    std::function<Result<void>(const AppConfig&)> initialise;
    std::function<void(CommandRouter&, const AppConfig&)> commands;
    std::function<void(Window&)> window_created;
    std::function<void()> exit;
    // Runs just before `initialise`; LaunchOutcome::end stops the build there, before any later
    // service initialises (the single-instance guard in a later launch).
    std::function<Result<LaunchOutcome>(const AppConfig&)> claim_launch;
};

// The built-in services, kept in the one order in which they initialise.
class ServiceRegistry {
public:
    static constexpr std::array<std::string_view, 7> k_order = {
        "single-instance", "window-state", "dialog", "fs", "notification", "opener", "updater",
    };

    // Refuses a name that is unknown, already registered, or out of order.
    Result<void> add(Service service);

    // Initialises every service in registration order; stops at the first failure or at the
    // first service that ends the launch.
    Result<LaunchOutcome> initialise(const AppConfig& config);
    void add_commands(CommandRouter& router, const AppConfig& config);
    void window_created(Window& window);
    void exit();

    std::vector<std::string_view> names() const;

private:
    std::vector<Service> m_services;
};

}  // namespace quorvel
