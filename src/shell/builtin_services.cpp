#include "shell/builtin_services.h"

#include "bridge/opener_service.h"

namespace quorvel {

Result<void> register_builtin_services(ServiceRegistry& registry, Desktop& desktop) {
    Service services[] = {
        {.name = "single-instance"},
        {.name = "window-state"},
        {.name = "dialog"},
        {.name = "fs"},
        {.name = "notification"},
        {.name = "opener",
         .commands =
             [&desktop](CommandRouter& router) {
                 add_opener_commands(router, {.open = [&desktop](std::string_view address) { return desktop.open(address); },
                                              .home = desktop.home_dir(),
                                              .current_dir = desktop.current_dir()});
             }},
        {.name = "updater"},
    };
    for (Service& service : services) {
        if (auto added = registry.add(std::move(service)); !added) return added;
    }
    return {};
}

}  // namespace quorvel
