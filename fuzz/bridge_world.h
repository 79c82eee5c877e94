// The bridge as a page meets it, for the fuzz targets: the shipped grant table and every
// command a page can reach, with platform parts that answer at once and never touch the disk.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/dialog_service.h"
#include "bridge/file_scope.h"
#include "bridge/fs_service.h"
#include "bridge/notification_service.h"
#include "bridge/opener_service.h"
#include "bridge/page_bridge.h"
#include "bridge/resources.h"

namespace quorvel::fuzzing {

struct BridgeWorld {
    GrantTable grants = *build_grant_table("https://studio.quorvel.com");
    CommandRouter router{grants};
    // No dialog ever answers with a path, so the write scope stays empty and every write is
    // refused before the disk: what is fuzzed is the decoding and the checks.
    FileWriteScope scope;
    ResourceTable resources;
    NotificationService notifications{{.show = [](Toast, std::function<void(std::string)>) {},
                                       .emit = [](const std::string&, const std::string&, std::uint64_t,
                                                  nlohmann::json) {},
                                       .product_name = "Quorvel Cloud"}};
    PageBridge bridge{router, "key", "quorvel://localhost", [](std::string_view) {}};

    BridgeWorld() {
        add_dialog_commands(router, {.show = [](FileDialogRequest, std::function<void(DialogResult)> done) {
                                         done(std::nullopt);
                                     },
                                     .scope = scope,
                                     .is_directory = [](const std::string&) { return false; }});
        add_fs_commands(router, {.scope = scope,
                                 .resources = resources,
                                 .base_directories = [](std::int64_t) { return std::optional<std::string>(); }});
        notifications.add_commands(router);
        add_opener_commands(router, {.open = [](std::string_view) -> Result<void> { return {}; },
                                     .home = "/home/ann",
                                     .current_dir = "/home/ann"});
    }
};

// Every call that is answered is answered with one JSON envelope.
inline void check_envelope(std::string envelope) {
    if (!nlohmann::json::accept(envelope)) __builtin_trap();
}

}  // namespace quorvel::fuzzing
