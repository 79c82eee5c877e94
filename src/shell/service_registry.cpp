/*
 * Holds the built-in services in the order of k_order and runs each hook over them in registration
 * order. add keeps that order by accepting only known names ranked strictly after the last one
 * added. initialise is where a service may claim the launch, and it stops at the first failure or
 * ended launch.
 */
#include "shell/service_registry.h"

#include <algorithm>

namespace quorvel {
namespace {

std::size_t rank_of(std::string_view name) {
    // This is the name's index in k_order, or k_order.size() when the name is absent; for example,
    // "dialog" gives 2.
    return static_cast<std::size_t>(std::find(ServiceRegistry::k_order.begin(), ServiceRegistry::k_order.end(), name) -
                                    ServiceRegistry::k_order.begin());
}

}  // namespace

Result<void> ServiceRegistry::add(Service service) {
    const std::size_t rank = rank_of(service.name);
    if (rank == k_order.size()) return fail(ErrorKind::invalid_config, "unknown service `" + service.name + "`");
    // Ranks must strictly rise, so adding "fs" after "fs" gives equal ranks and is refused, as is
    // "dialog" after "fs".
    if (!m_services.empty() && rank_of(m_services.back().name) >= rank) {
        return fail(ErrorKind::invalid_config,
                    "service `" + service.name + "` registered after `" + m_services.back().name + "`");
    }
    m_services.push_back(std::move(service));
    return {};
}

Result<LaunchOutcome> ServiceRegistry::initialise(const AppConfig& config) {
    for (Service& service : m_services) {
        if (service.claim_launch) {
            auto claimed = service.claim_launch(config);
            // A failed claim or LaunchOutcome::end is returned as it is, so this service's
            // initialise and all later ones never run.
            if (!claimed || *claimed == LaunchOutcome::end) return claimed;
        }
        if (!service.initialise) continue;
        if (auto done = service.initialise(config); !done) return Unexpected<Error>(done.error());
    }
    return LaunchOutcome::run;
}

void ServiceRegistry::add_commands(CommandRouter& router, const AppConfig& config) {
    for (Service& service : m_services) {
        if (service.commands) service.commands(router, config);
    }
}

void ServiceRegistry::window_created(Window& window) {
    for (Service& service : m_services) {
        if (service.window_created) service.window_created(window);
    }
}

void ServiceRegistry::exit() {
    for (Service& service : m_services) {
        if (service.exit) service.exit();
    }
}

std::vector<std::string_view> ServiceRegistry::names() const {
    std::vector<std::string_view> names;
    for (const Service& service : m_services) names.push_back(service.name);
    return names;
}

}  // namespace quorvel
