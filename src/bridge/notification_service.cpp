/*
 * Serves the notification page commands. notify validates the record and shows a toast, and the
 * register commands keep action types and listeners. When a toast's button is pressed, it is
 * reported back as an actionPerformed event to the listeners of the window and document that
 * showed it. Action types and listeners sit behind separate mutexes, and emit_action copies the
 * listeners so no lock is held while emitting. The permission commands and remove_active answer
 * with fixed values.
 */
#include "bridge/notification_service.h"

#include <algorithm>

#include "bridge/args.h"

namespace quorvel {
namespace {

constexpr std::string_view k_action_event = "actionPerformed";

// The record's fields, and the JSON type each must have when present.
struct Field {
    const char* name;
    bool (nlohmann::json::*is)() const noexcept;
    const char* expected;
};
// Each entry pairs a field name with a json type-test member function, which notify calls through
// the member pointer; missing and null fields pass.
constexpr Field k_record_fields[] = {
    {"id", &nlohmann::json::is_number_integer, "i32"},
    {"channelId", &nlohmann::json::is_string, "a string"},
    {"title", &nlohmann::json::is_string, "a string"},
    {"body", &nlohmann::json::is_string, "a string"},
    {"largeBody", &nlohmann::json::is_string, "a string"},
    {"summary", &nlohmann::json::is_string, "a string"},
    {"actionTypeId", &nlohmann::json::is_string, "a string"},
    {"group", &nlohmann::json::is_string, "a string"},
    {"groupSummary", &nlohmann::json::is_boolean, "a boolean"},
    {"sound", &nlohmann::json::is_string, "a string"},
    {"inboxLines", &nlohmann::json::is_array, "a sequence"},
    {"icon", &nlohmann::json::is_string, "a string"},
    {"largeIcon", &nlohmann::json::is_string, "a string"},
    {"iconColor", &nlohmann::json::is_string, "a string"},
    {"attachments", &nlohmann::json::is_array, "a sequence"},
    {"extra", &nlohmann::json::is_object, "a map"},
    {"ongoing", &nlohmann::json::is_boolean, "a boolean"},
    {"autoCancel", &nlohmann::json::is_boolean, "a boolean"},
    {"silent", &nlohmann::json::is_boolean, "a boolean"},
};

// Empty when the field is absent or not a string, so a numeric title falls back as if it were
// absent.
std::optional<std::string> text_of(const nlohmann::json& record, const char* name) {
    const auto found = record.find(name);
    return found != record.end() && found->is_string() ? std::optional(found->get<std::string>()) : std::nullopt;
}

// A channel is a non-negative integer, given bare or as the __channel member of an object: 5 and
// {"__channel": 5} both give 5, while -1 or a string gives none.
std::optional<std::uint64_t> channel_of(const nlohmann::json& handler) {
    const nlohmann::json* id = &handler;
    if (handler.is_object()) {
        const auto found = handler.find("__channel");
        if (found == handler.end()) return std::nullopt;
        id = &*found;
    }
    if (id->is_number_unsigned() || (id->is_number_integer() && id->get<std::int64_t>() >= 0)) {
        return id->get<std::uint64_t>();
    }
    return std::nullopt;
}

}  // namespace

CommandResult NotificationService::notify(const CommandCall& call) {
    const Args args(call.args, call.name());
    auto options = args.optional_value("options");
    if (!options) return Unexpected<std::string>(options.error());
    const nlohmann::json record = options->value_or(nlohmann::json::object());
    if (!record.is_object()) {
        return Unexpected<std::string>(args.invalid("options", "invalid type: " + describe_json(record) + ", expected a map"));
    }
    for (const Field& field : k_record_fields) {
        const auto found = record.find(field.name);
        // The first field of the wrong type ends the call with an error naming the expected type.
        if (found == record.end() || found->is_null() || ((*found).*field.is)()) continue;
        return Unexpected<std::string>(
            args.invalid("options", "invalid type: " + describe_json(*found) + ", expected " + field.expected));
    }
    // The type check accepts any integer, so the i32 range is checked separately: 2147483648 is
    // refused.
    if (const auto id = record.find("id"); id != record.end() && id->is_number_integer() &&
                                           (id->get<std::int64_t>() < INT32_MIN || id->get<std::int64_t>() > INT32_MAX)) {
        return Unexpected<std::string>(args.invalid("options", "invalid value: " + id->dump() + ", expected i32"));
    }

    // The title falls back to the product name; body, icon and sound stay empty when absent.
    Toast toast{text_of(record, "title").value_or(m_environment.product_name), text_of(record, "body"),
                text_of(record, "icon"), text_of(record, "sound"), {}};
    bool wants_response = false;
    {
        const std::lock_guard lock(m_types_mutex);
        if (const auto type = text_of(record, "actionTypeId")) {
            // An unknown action type id leaves the toast without buttons.
            if (const auto found = m_action_types.find(*type); found != m_action_types.end()) toast.buttons = found->second;
        }
        // Any registered action type is enough to ask for responses, even when this toast has no
        // buttons.
        wants_response = !m_action_types.empty();
    }
    // Checked after the types lock is released, since the listeners have their own lock.
    wants_response = wants_response || is_listened_to(call.window_label, call.document);
    std::function<void(std::string)> on_action;
    if (wants_response) {
        // The callback holds a copy of the record and a raw this, so the service must outlive
        // every toast that may still report an action.
        on_action = [this, record, label = call.window_label, document = call.document](const std::string& action_id) {
            emit_action(action_id, record, label, document);
        };
    }
    m_environment.show(std::move(toast), std::move(on_action));
    return nlohmann::json(nullptr);
}

bool NotificationService::is_listened_to(const std::string& window_label, const std::string& document) {
    const std::lock_guard lock(m_listeners_mutex);
    return std::ranges::any_of(m_listeners, [&](const Listener& listener) {
        return listener.event == k_action_event && listener.window_label == window_label && listener.document == document;
    });
}

void NotificationService::emit_action(const std::string& action_id, const nlohmann::json& notification,
                                      const std::string& window_label, const std::string& document) {
    // inputValue is always null, and the notification is the record as the page sent it.
    const nlohmann::json payload = {{"actionId", action_id}, {"inputValue", nullptr}, {"notification", notification}};
    std::vector<Listener> listeners;
    {
        const std::lock_guard lock(m_listeners_mutex);
        // Copied so that emitting, which calls out of the service, runs without the lock held.
        listeners = m_listeners;
    }
    for (const Listener& listener : listeners) {
        if (listener.event == k_action_event && listener.window_label == window_label && listener.document == document) {
            // Each matching listener gets the event on its own channel, so a listener stored twice
            // receives it twice.
            m_environment.emit(window_label, document, listener.channel, payload);
        }
    }
}

CommandResult NotificationService::register_action_types(const CommandCall& call) {
    const Args args(call.args, call.name());
    auto types = args.optional_value("types");
    if (!types) return Unexpected<std::string>(types.error());
    if (!*types) return Unexpected<std::string>(args.missing("types"));
    if (!(*types)->is_array()) {
        return Unexpected<std::string>(args.invalid("types", "invalid type: " + describe_json(**types) + ", expected a sequence"));
    }
    // Every type is decoded before the table is touched, so one bad entry leaves the registered
    // types unchanged.
    std::map<std::string, std::vector<ToastButton>> decoded;
    for (const nlohmann::json& type : **types) {
        const auto id = type.is_object() ? text_of(type, "id") : std::nullopt;
        const auto actions = type.is_object() ? type.find("actions") : type.end();
        if (!id || actions == type.end() || !actions->is_array()) {
            return Unexpected<std::string>(args.invalid("types", "expected an action type with `id` and `actions`"));
        }
        std::vector<ToastButton> buttons;
        for (const nlohmann::json& action : *actions) {
            const auto action_id = action.is_object() ? text_of(action, "id") : std::nullopt;
            const auto title = action.is_object() ? text_of(action, "title") : std::nullopt;
            if (!action_id || !title) {
                return Unexpected<std::string>(args.invalid("types", "expected an action with `id` and `title`"));
            }
            buttons.push_back({*action_id, *title});
        }
        // Within one call, a repeated id keeps its last actions.
        decoded[*id] = std::move(buttons);
    }
    const std::lock_guard lock(m_types_mutex);
    // Merges into the table: ids named here are replaced and the others stay.
    for (auto& [id, buttons] : decoded) m_action_types[id] = std::move(buttons);
    return nlohmann::json(nullptr);
}

CommandResult NotificationService::register_listener(const CommandCall& call) {
    const Args args(call.args, call.name());
    auto event = args.string("event");
    if (!event) return Unexpected<std::string>(event.error());
    auto handler = args.optional_value("handler");
    if (!handler) return Unexpected<std::string>(handler.error());
    if (!*handler) return Unexpected<std::string>(args.missing("handler"));
    const auto channel = channel_of(**handler);
    if (!channel) return Unexpected<std::string>(args.invalid("handler", "expected a channel"));
    const std::lock_guard lock(m_listeners_mutex);
    // There is no duplicate check, so registering the same channel twice stores it twice.
    m_listeners.push_back({*event, call.window_label, call.document, *channel});
    return nlohmann::json(nullptr);
}

CommandResult NotificationService::remove_listener(const CommandCall& call) {
    const Args args(call.args, call.name());
    auto event = args.string("event");
    if (!event) return Unexpected<std::string>(event.error());
    auto channel = args.optional_integer("channelId");
    if (!channel) return Unexpected<std::string>(channel.error());
    if (!*channel) return Unexpected<std::string>(args.missing("channelId"));
    const std::lock_guard lock(m_listeners_mutex);
    // Removes every listener for this event, window and document on that channel.
    std::erase_if(m_listeners, [&](const Listener& listener) {
        return listener.event == *event && listener.window_label == call.window_label && listener.document == call.document &&
               static_cast<std::int64_t>(listener.channel) == **channel;
    });
    return nlohmann::json(nullptr);
}

void NotificationService::add_commands(CommandRouter& router) {
    const auto command = [this](CommandResult (NotificationService::*run)(const CommandCall&)) {
        // Handlers hold a raw this, so the service must outlive the router's use of them. The
        // reply is sent on the calling thread before the handler returns.
        return [this, run](CommandCall call, Reply reply) { reply((this->*run)(call)); };
    };
    // Answers with a fixed value, whatever the arguments.
    const auto constant = [](nlohmann::json value) {
        return [value](CommandCall, Reply reply) { reply(value); };
    };
    router.add("plugin:notification|notify", command(&NotificationService::notify));
    router.add("plugin:notification|register_action_types", command(&NotificationService::register_action_types));
    router.add("plugin:notification|register_listener", command(&NotificationService::register_listener));
    router.add("plugin:notification|remove_listener", command(&NotificationService::remove_listener));
    router.add("plugin:notification|request_permission", constant("granted"));
    router.add("plugin:notification|is_permission_granted", constant(true));
    router.add("plugin:notification|remove_active", constant(nullptr));
}

}  // namespace quorvel
