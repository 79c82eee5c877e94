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

// A built-in service: its hooks run at build, for each new window and at exit;
// `commands` adds the page commands it carries out to the router.
struct Service {
    std::string name;
    std::function<Result<void>()> initialise;
    std::function<void(CommandRouter&)> commands;
    std::function<void(Window&)> window_created;
    std::function<void()> exit;
};

// The built-in services, kept in the one order in which they initialise.
class ServiceRegistry {
public:
    static constexpr std::array<std::string_view, 7> k_order = {
        "single-instance", "window-state", "dialog", "fs", "notification", "opener", "updater",
    };

    // Refuses a name that is unknown, already registered, or out of order.
    Result<void> add(Service service);

    // Initialises every service in registration order; stops at the first failure.
    Result<void> initialise();
    void add_commands(CommandRouter& router);
    void window_created(Window& window);
    void exit();

    std::vector<std::string_view> names() const;

private:
    std::vector<Service> m_services;
};

}  // namespace quorvel
