#pragma once
#include "shell/desktop.h"
#include "shell/service_registry.h"

namespace quorvel {

// Registers the seven built-in services in their order.
Result<void> register_builtin_services(ServiceRegistry& registry, Desktop& desktop);

}  // namespace quorvel
