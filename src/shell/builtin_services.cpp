#include "shell/builtin_services.h"

namespace quorvel {

Result<void> register_builtin_services(ServiceRegistry& registry) {
    for (std::string_view name : ServiceRegistry::k_order) {
        if (auto added = registry.add(Service{.name = std::string(name)}); !added) return added;
    }
    return {};
}

}  // namespace quorvel
