/*
 * Builds the shipped grant table. Every listed command is granted twice: once to local pages and
 * once to remote pages under the cloud origin, both limited to the window labelled main. Only
 * opener|open_path carries a command scope, the home folder. The opener service carries a URL
 * scope that check_call adds to every opener command.
 */
#include "bridge/grant_table.h"

namespace quorvel {
namespace {

// Links a grant to its entry in command_scopes; the value only needs to be the same in both
// places.
constexpr std::uint64_t k_home_scope = 1;

struct GrantedCommand {
    const char* name;
    std::optional<std::uint64_t> scope_id;
};

constexpr GrantedCommand k_granted_commands[] = {
    {"plugin:dialog|open", {}},
    {"plugin:dialog|save", {}},
    {"plugin:fs|open", {}},
    {"plugin:fs|write", {}},
    {"plugin:fs|write_file", {}},
    {"plugin:notification|batch", {}},
    {"plugin:notification|cancel", {}},
    {"plugin:notification|check_permissions", {}},
    {"plugin:notification|create_channel", {}},
    {"plugin:notification|delete_channel", {}},
    {"plugin:notification|get_active", {}},
    {"plugin:notification|get_pending", {}},
    {"plugin:notification|is_permission_granted", {}},
    {"plugin:notification|list_channels", {}},
    {"plugin:notification|notify", {}},
    {"plugin:notification|permission_state", {}},
    {"plugin:notification|register_action_types", {}},
    {"plugin:notification|register_listener", {}},
    {"plugin:notification|remove_active", {}},
    {"plugin:notification|remove_listener", {}},
    {"plugin:notification|request_permission", {}},
    {"plugin:notification|show", {}},
    {"plugin:opener|open_path", k_home_scope},
    {"plugin:opener|open_url", {}},
};

}  // namespace

Result<GrantTable> build_grant_table(const std::string& cloud_origin) {
    auto cloud_pages = AddressPattern::compile(cloud_origin + "/*");
    if (!cloud_pages) return Unexpected<Error>(cloud_pages.error());
    auto main_window = Glob::compile("main");
    if (!main_window) return Unexpected<Error>(main_window.error());

    GrantTable table;
    for (const GrantedCommand& command : k_granted_commands) {
        // Assigning replaces any earlier grants for the name, so a name listed twice keeps only
        // its last scope id.
        table.command_grants[command.name] = {
            Grant{{GrantContext::Kind::local, std::nullopt}, {*main_window}, {}, command.scope_id},
            Grant{{GrantContext::Kind::remote, *cloud_pages}, {*main_window}, {}, command.scope_id},
        };
    }
    // Allows $HOME itself and everything beneath it, and denies nothing.
    table.command_scopes[k_home_scope] = {{{{"path", "$HOME"}}, {{"path", "$HOME/**"}}}, {}};
    table.service_scopes["opener"] = {
        {{{"url", "mailto:*"}}, {{"url", "tel:*"}}, {{"url", "http://*"}}, {{"url", "https://*"}}}, {}};
    return table;
}

}  // namespace quorvel
