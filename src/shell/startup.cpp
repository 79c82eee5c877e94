#include "shell/startup.h"

#include <optional>

#include "shell/app_config.h"
#include "shell/builtin_services.h"
#include "shell/main_window.h"

namespace quorvel {
namespace {

constexpr std::size_t k_config_stack_bytes = 8u << 20;

}  // namespace

int run_application(const StartupPorts& ports) {
    const auto fatal = [&](std::string_view line) {
        ports.report(line);
        return k_exit_failed_start;
    };

    ServiceRegistry services;
    if (auto registered = register_builtin_services(services); !registered) {
        return fatal("error while running Quorvel Cloud: " + registered.error().message);
    }

    // The configuration is a large nested value: it is built on a thread of its own.
    std::optional<Result<AppConfig>> built;
    auto thread = ports.run_on_thread_with_stack(k_config_stack_bytes, "quorvel-config",
                                                 [&] { built.emplace(build_app_config(ports.settings)); });
    if (!thread) return fatal("unable to create thread with 8MiB stack: " + thread.error());
    if (!built || !*built) {
        return fatal("failed to construct the application configuration: " +
                     (built ? built->error().message : std::string("the thread ended without a result")));
    }
    const AppConfig& config = **built;

    if (auto initialised = services.initialise(); !initialised) {
        return fatal("error while running Quorvel Cloud: " + initialised.error().message);
    }
    if (auto shell_built = ports.shell.build(config); !shell_built) {
        return fatal("error while running Quorvel Cloud: " + shell_built.error().message);
    }

    auto ran = ports.shell.run([&]() -> Result<void> {
        auto window = ports.shell.create_window(main_window_spec(config));
        if (!window) return Unexpected<Error>(window.error());
        services.window_created(**window);
        return {};
    });
    if (!ran) return fatal("Failed to setup app: " + ran.error().message);
    services.exit();
    return 0;
}

}  // namespace quorvel
