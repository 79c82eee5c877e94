/*
 * Decides whether a page's call to a native command is admitted, using the grant table, the
 * caller's origin, and its window and webview labels, and gathers the scope the command then runs
 * with. check_call reports names without the plugin: prefix as not found and names without grants
 * as not allowed. It admits the call if any grant matches, joining the scopes of every matching
 * grant with the scope of the command's service.
 */
#include "bridge/gate.h"

#include <algorithm>

namespace quorvel {
namespace {

constexpr std::string_view k_prefix = "plugin:";

// A local grant matches only a local caller. A remote grant matches a remote caller only when it
// has an address pattern that matches the caller's address.
bool context_matches(const GrantContext& context, const Caller& caller) {
    if (context.kind != (caller.kind == Caller::Kind::local ? GrantContext::Kind::local : GrantContext::Kind::remote)) {
        return false;
    }
    return context.kind == GrantContext::Kind::local || (context.address && context.address->matches(caller.address));
}

bool any_matches(const std::vector<Glob>& patterns, std::string_view label) {
    return std::any_of(patterns.begin(), patterns.end(), [&](const Glob& glob) { return glob.matches(label); });
}

void append(std::vector<nlohmann::json>& into, const std::vector<nlohmann::json>& entries) {
    into.insert(into.end(), entries.begin(), entries.end());
}

}  // namespace

std::string not_found_text(std::string_view command) { return "Command " + std::string(command) + " not found"; }

std::string not_allowed_text(std::string_view command) {
    return "Command " + std::string(command) + " not allowed by ACL";
}

Expected<CommandScope, std::string> check_call(const GrantTable& table, std::string_view command, const Caller& caller,
                                               std::string_view window_label, std::string_view webview_label) {
    if (!command.starts_with(k_prefix)) return Unexpected<std::string>(not_found_text(command));
    const auto entry = table.command_grants.find(std::string(command));
    if (entry == table.command_grants.end()) return Unexpected<std::string>(not_allowed_text(command));

    CommandScope scope;
    bool admitted = false;
    for (const Grant& grant : entry->second) {
        if (!context_matches(grant.context, caller)) continue;
        // A match on either the webview label or the window label is enough.
        if (!any_matches(grant.webview_patterns, webview_label) && !any_matches(grant.window_patterns, window_label)) {
            continue;
        }
        admitted = true;
        // A scope id missing from the table adds nothing, but the grant still admits the call.
        if (grant.scope_id) {
            if (const auto found = table.command_scopes.find(*grant.scope_id); found != table.command_scopes.end()) {
                append(scope.allow, found->second.allow);
                append(scope.deny, found->second.deny);
            }
        }
    }
    if (!admitted) return Unexpected<std::string>(not_allowed_text(command));

    // The service is the text between the prefix and the first '|', so "plugin:opener|open_path"
    // gives "opener". With no '|', npos makes the length exceed the text, and substr keeps the
    // rest of it.
    const std::string_view service = command.substr(k_prefix.size(), command.find('|') - k_prefix.size());
    if (const auto found = table.service_scopes.find(std::string(service)); found != table.service_scopes.end()) {
        append(scope.allow, found->second.allow);
        append(scope.deny, found->second.deny);
    }
    return scope;
}

}  // namespace quorvel
