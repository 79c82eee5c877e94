#pragma once
#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bridge/notification_service.h"
#include "bridge/toast_text.h"
#include "platform/gtk/gobject_ptr.h"

namespace quorvel::gtk {

// Desktop notifications through the freedesktop notification server on the session bus,
// under the program's name and desktop entry. The notifier has a connection of its own: the
// bus may close it (for a message it will not carry, say), which must neither end the program
// nor cut off the rest of it; the next toast connects again. Every exchange with the server is
// asynchronous, so a slow or hung server never holds up the main thread. Activation is
// the action "tap". Lives on the main thread.
class DesktopNotifier {
public:
    using OnAction = std::function<void(std::string action_id)>;

    DesktopNotifier(std::string app_name, std::string desktop_entry);
    ~DesktopNotifier();
    DesktopNotifier(const DesktopNotifier&) = delete;
    DesktopNotifier& operator=(const DesktopNotifier&) = delete;

    void show(Toast toast, OnAction on_action);

private:
    // What is known of the server: its capabilities are asked once, before the first toast.
    enum class Server { unknown, asking, known };
    struct Waiting {
        Toast toast;
        OnAction on_action;
    };

    void ask_server();
    void send(const Toast& toast, OnAction on_action);
    void give_up_waiting();
    void forget_bus();

    static void connect_in_thread(GTask* task, gpointer, gpointer, GCancellable* cancellable) noexcept;
    static void on_bus(GObject* source, GAsyncResult* result, gpointer data) noexcept;
    static void on_closed(GDBusConnection*, gboolean, GError*, gpointer data) noexcept;
    static void on_capabilities(GObject* source, GAsyncResult* result, gpointer data) noexcept;
    static void on_shown(GObject* source, GAsyncResult* result, gpointer data) noexcept;
    static void on_signal(GDBusConnection*, const char* sender, const char* path, const char* interface,
                          const char* signal, GVariant* parameters, gpointer data) noexcept;
    static void on_server_gone(GDBusConnection*, const char* name, gpointer data) noexcept;

    std::string m_app_name;
    std::string m_desktop_entry;
    GObjectPtr<GCancellable> m_cancellable;  // cancelled when this goes: no reply touches it after
    GObjectPtr<GDBusConnection> m_bus;
    guint m_signals = 0;
    guint m_watch = 0;
    gulong m_closed = 0;
    Server m_server = Server::unknown;
    BodyFormat m_body_format = BodyFormat::text;
    std::vector<Waiting> m_waiting;                 // until the server's capabilities are known
    std::map<std::uint32_t, OnAction> m_answering;  // by the server's notification id
};

}  // namespace quorvel::gtk
