#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/router.h"

namespace quorvel {

struct ToastButton {
    std::string id;
    std::string title;
};

struct Toast {
    std::string title;
    std::optional<std::string> body, icon, sound;
    std::vector<ToastButton> buttons;
};

// Shows a desktop notification. `on_action`, when given, runs with "tap" when the user
// activates it or with a button's id; it never runs when the toast is dismissed.
using ShowToast = std::function<void(Toast toast, std::function<void(std::string action_id)> on_action)>;
// Sends an event to a page channel of a window's document (its token); dropped once the
// window shows another document.
using EmitToChannel = std::function<void(const std::string& window_label, const std::string& document,
                                         std::uint64_t channel, nlohmann::json payload)>;

struct NotificationEnvironment {
    ShowToast show;
    EmitToChannel emit;
    std::string product_name;  // the title of a toast that has none
};

// The notification commands that this platform carries out; the others are unknown.
// A toast's response goes only to the listeners of the document that showed it.
class NotificationService {
public:
    explicit NotificationService(NotificationEnvironment environment) : m_environment(std::move(environment)) {}
    void add_commands(CommandRouter& router);

    CommandResult notify(const CommandCall& call);
    CommandResult register_action_types(const CommandCall& call);
    CommandResult register_listener(const CommandCall& call);
    CommandResult remove_listener(const CommandCall& call);

private:
    struct Listener {
        std::string event;
        std::string window_label;
        std::string document;
        std::uint64_t channel;
    };
    bool is_listened_to(const std::string& window_label, const std::string& document);
    void emit_action(const std::string& action_id, const nlohmann::json& notification, const std::string& window_label,
                     const std::string& document);

    NotificationEnvironment m_environment;
    std::mutex m_types_mutex;
    std::map<std::string, std::vector<ToastButton>> m_action_types;
    std::mutex m_listeners_mutex;
    std::vector<Listener> m_listeners;
};

}  // namespace quorvel
