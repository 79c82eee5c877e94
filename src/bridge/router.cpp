/*
 * Routes each page call to its handler. Commands registered as ungated run at once. Every other
 * command must first pass check_call against the grant table, and only then is its handler looked
 * up and given the call with the scope the gate produced. A failure at either step replies here
 * and returns, so the handler is not reached.
 */
#include "bridge/router.h"

namespace quorvel {

std::string_view CommandCall::name() const {
    const std::string_view full = command;
    const std::size_t bar = full.find('|');
    // For "plugin:fs|write_file" this gives "write_file"; a command with no bar comes back whole.
    return bar == std::string_view::npos ? full : full.substr(bar + 1);
}

void CommandRouter::add(std::string command, CommandHandler handler) {
    m_handlers.insert_or_assign(std::move(command), std::move(handler));
}

void CommandRouter::add_ungated(std::string command, CommandHandler handler) {
    m_ungated.insert_or_assign(std::move(command), std::move(handler));
}

void CommandRouter::dispatch(CommandCall call, const Reply& reply) const {
    if (const auto ungated = m_ungated.find(call.command); ungated != m_ungated.end()) {
        ungated->second(std::move(call), reply);
        return;
    }
    // The gate runs before the handler lookup, so an ungranted unknown command gets the gate's
    // error, not "not found".
    auto scope = check_call(m_grants, call.command, call.caller, call.window_label, call.window_label);
    if (!scope) {
        reply(Unexpected<std::string>(scope.error()));
        return;
    }
    const auto handler = m_handlers.find(call.command);
    if (handler == m_handlers.end()) {
        reply(Unexpected<std::string>(not_found_text(call.name())));
        return;
    }
    call.scope = std::move(*scope);
    handler->second(std::move(call), reply);
}

}  // namespace quorvel
