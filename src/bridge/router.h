#pragma once
#include <functional>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "bridge/caller.h"
#include "bridge/gate.h"
#include "bridge/grant_table.h"

namespace quorvel {

// A command's answer: a JSON value, or the one failure text the page receives.
using CommandResult = Expected<nlohmann::json, std::string>;
// Called exactly once per call, from any thread.
using Reply = std::function<void(CommandResult)>;

// One piece of a body too large to send at once; the pieces of one body share a session
// name that only the program's isolated world and native code know.
struct BodyPiece {
    std::string session;
    std::uint64_t offset = 0;
    std::uint64_t total = 0;
};

struct CommandCall {
    std::string command;  // "plugin:service|name"
    nlohmann::json args;
    std::string body;     // raw request body, for calls that carry bytes
    std::optional<BodyPiece> piece;  // set when `body` is one piece of a larger one
    std::map<std::string, std::string> headers;
    Caller caller;
    std::string window_label;
    std::string document; // the calling document's token, unique to one page load
    std::string owner;    // the calling document, for the resources it opens
    CommandScope scope;   // set by the gate

    // The command name without its service prefix ("write_file").
    std::string_view name() const;
};

using CommandHandler = std::function<void(CommandCall call, Reply reply)>;

// Passes every call through the grant table, then to the command that handles it.
class CommandRouter {
public:
    explicit CommandRouter(const GrantTable& grants) : m_grants(grants) {}

    void add(std::string command, CommandHandler handler);
    // A command that passes without the grant table; it must check its caller itself.
    void add_ungated(std::string command, CommandHandler handler);
    void dispatch(CommandCall call, const Reply& reply) const;

private:
    const GrantTable& m_grants;
    std::map<std::string, CommandHandler, std::less<>> m_handlers;
    std::map<std::string, CommandHandler, std::less<>> m_ungated;
};

}  // namespace quorvel
