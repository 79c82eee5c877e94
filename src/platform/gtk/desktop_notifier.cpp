#include "platform/gtk/desktop_notifier.h"

#include <libnotify/notify.h>

#include <memory>

namespace quorvel::gtk {
namespace {

constexpr const char* k_activate = "default";

struct ActionHandler {
    std::function<void(std::string)> on_action;
};

void on_action(NotifyNotification*, char* action, gpointer data) noexcept {
    const auto* handler = static_cast<ActionHandler*>(data);
    const std::string id = action != nullptr ? action : "";
    handler->on_action(id == k_activate ? "tap" : id);
}

void free_handler(gpointer data) noexcept { delete static_cast<ActionHandler*>(data); }

// The notification lives until the server says it is closed.
void on_closed(NotifyNotification* notification, gpointer) noexcept { g_object_unref(notification); }

}  // namespace

DesktopNotifier::DesktopNotifier(std::string app_name, std::string desktop_entry)
    : m_desktop_entry(std::move(desktop_entry)), m_ready(notify_init(app_name.c_str())) {}

DesktopNotifier::~DesktopNotifier() {
    if (m_ready) notify_uninit();
}

void DesktopNotifier::show(const Toast& toast, std::function<void(std::string)> on_action_cb) {
    if (!m_ready) return;
    NotifyNotification* notification = notify_notification_new(
        toast.title.c_str(), toast.body ? toast.body->c_str() : nullptr, toast.icon ? toast.icon->c_str() : nullptr);
    notify_notification_set_hint(notification, "desktop-entry", g_variant_new_string(m_desktop_entry.c_str()));
    if (toast.sound) notify_notification_set_hint(notification, "sound-name", g_variant_new_string(toast.sound->c_str()));
    if (on_action_cb) {
        const auto shared = std::make_shared<std::function<void(std::string)>>(std::move(on_action_cb));
        const auto add = [&](const char* id, const char* label) {
            notify_notification_add_action(notification, id, label, on_action,
                                           new ActionHandler{[shared](std::string action) { (*shared)(std::move(action)); }},
                                           free_handler);
        };
        add(k_activate, "Open");
        for (const ToastButton& button : toast.buttons) add(button.id.c_str(), button.title.c_str());
    }
    g_signal_connect(notification, "closed", G_CALLBACK(on_closed), nullptr);
    GError* error = nullptr;
    if (!notify_notification_show(notification, &error)) {
        // The system refused the toast: nothing is reported to the page.
        g_error_free(error);
        g_object_unref(notification);
    }
}

}  // namespace quorvel::gtk
