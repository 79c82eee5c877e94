/*
 * Registers three window-state commands on the router. Each handler parses its arguments, replies
 * with an error string on bad input, and otherwise passes the work to the shared
 * WindowStateService. It then replies null on success or with the error's message.
 */
#include "shell/window_state_commands.h"

#include <limits>

#include "bridge/args.h"
#include "shell/window_state_file.h"

namespace quorvel {
namespace {

// flags is required, and an absent value is an error. A value outside 0..4294967295, such as -1 or
// 4294967296, is refused with a u32 message.
ArgResult<StateFlags> flags_of(const Args& args) {
    auto flags = args.optional_integer("flags");
    if (!flags) return Unexpected<std::string>(flags.error());
    if (!*flags) return Unexpected<std::string>(args.missing("flags"));
    const std::int64_t bits = **flags;
    if (bits < 0 || bits > std::numeric_limits<std::uint32_t>::max()) {
        return Unexpected<std::string>(
            args.invalid("flags", "invalid value: integer `" + std::to_string(bits) + "`, expected u32"));
    }
    return StateFlags{static_cast<std::uint32_t>(bits)};
}

// Maps a Result<void> to a reply: JSON null on success, or the error's message on failure.
CommandResult done(const Result<void>& outcome) {
    if (!outcome) return Unexpected<std::string>(outcome.error().message);
    return nlohmann::json(nullptr);
}

}  // namespace

void add_window_state_commands(CommandRouter& router, std::shared_ptr<WindowStateService> service) {
    router.add("plugin:window-state|filename",
               [](CommandCall, Reply reply) { reply(nlohmann::json(std::string(k_window_state_file))); });
    router.add("plugin:window-state|save_window_state", [service](CommandCall call, Reply reply) {
        const Args args(call.args, call.name());
        auto flags = flags_of(args);
        if (!flags) return reply(Unexpected<std::string>(flags.error()));
        reply(done(service->save(*flags)));
    });
    router.add("plugin:window-state|restore_state", [service](CommandCall call, Reply reply) {
        const Args args(call.args, call.name());
        auto label = args.string("label");
        if (!label) return reply(Unexpected<std::string>(label.error()));
        auto flags = flags_of(args);
        if (!flags) return reply(Unexpected<std::string>(flags.error()));
        // The window is looked up through the service's environment. An unknown label is answered
        // with an error, and no restore is attempted.
        Window* window = service->find_window(*label);
        if (window == nullptr) return reply(Unexpected<std::string>("window not found: " + *label));
        reply(done(service->restore(*window, *flags)));
    });
}

}  // namespace quorvel
