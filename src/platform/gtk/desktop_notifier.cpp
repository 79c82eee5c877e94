/*
 * Sends toasts to the freedesktop notification server over a session-bus connection of the
 * notifier's own. The first toast is queued and starts a connect on a worker thread; on_bus
 * subscribes to the server's signals, watches its name and asks its capabilities, and
 * on_capabilities picks a text or markup body and sends the queue. A toast with a handler has its
 * server id mapped to that handler, which ActionInvoked calls and NotificationClosed forgets. Each
 * asynchronous call carries a heap Exchange holding the notifier's cancellable, so a reply after
 * destruction touches nothing. A closed connection or a failed connect or capabilities call resets
 * the state, and the next toast starts over.
 */
#include "platform/gtk/desktop_notifier.h"

#include <memory>
#include <utility>

#include "core/utf8.h"

namespace quorvel::gtk {
namespace {

constexpr const char* k_name = "org.freedesktop.Notifications";
constexpr const char* k_path = "/org/freedesktop/Notifications";
constexpr const char* k_activate = "default";
// Bounds for a page that shows toasts faster than a slow server takes them.
constexpr std::size_t k_max_waiting = 256;
// Handlers kept at once; on_shown drops the entry with the smallest id once this is passed.
constexpr std::size_t k_max_answering = 1024;

// One asynchronous exchange with the bus. The notifier it belongs to is touched only while
// the notifier's cancellable is not cancelled, that is while the notifier lives.
struct Exchange {
    DesktopNotifier* notifier;
    GObjectPtr<GCancellable> cancellable;
    DesktopNotifier::OnAction on_action;

    DesktopNotifier* alive() const { return g_cancellable_is_cancelled(cancellable.get()) ? nullptr : notifier; }
};

// Takes its own reference to the cancellable so the check outlives the notifier. The result goes
// to one callback, which frees it with unique_ptr on every path.
Exchange* exchange(DesktopNotifier* notifier, GCancellable* cancellable, DesktopNotifier::OnAction on_action = {}) {
    return new Exchange{notifier, GObjectPtr<GCancellable>(G_CANCELLABLE(g_object_ref(cancellable))),
                        std::move(on_action)};
}

std::string text(std::string_view value) {
    return to_valid_utf8(value);
}

}  // namespace

DesktopNotifier::DesktopNotifier(std::string app_name, std::string desktop_entry)
    : m_app_name(text(app_name)), m_desktop_entry(text(desktop_entry)), m_cancellable(g_cancellable_new()) {}

DesktopNotifier::~DesktopNotifier() {
    // Cancel first: pending callbacks then see alive() as null, and forget_bus removes the signal
    // and watch handlers whose user data is this.
    g_cancellable_cancel(m_cancellable.get());
    forget_bus();
}

// Zeroing the ids makes a second call harmless, as when on_closed ran before the destructor; the
// connection is dropped last because the unsubscribe calls still need it.
void DesktopNotifier::forget_bus() {
    if (m_watch != 0) g_bus_unwatch_name(m_watch);
    if (m_signals != 0) g_dbus_connection_signal_unsubscribe(m_bus.get(), m_signals);
    if (m_closed != 0) g_signal_handler_disconnect(m_bus.get(), m_closed);
    m_watch = 0;
    m_signals = 0;
    m_closed = 0;
    m_bus.reset();
}

// Only the first toast while the server is unknown starts asking; later ones just queue, and once
// the queue holds k_max_waiting toasts further ones are dropped. When the bus is still held after
// the server vanished, only the capabilities are asked again.
void DesktopNotifier::show(Toast toast, OnAction on_action) {
    if (m_server == Server::known) {
        send(toast, std::move(on_action));
        return;
    }
    if (m_waiting.size() < k_max_waiting) m_waiting.push_back({std::move(toast), std::move(on_action)});
    if (m_server == Server::asking) return;
    m_server = Server::asking;
    if (m_bus) {
        ask_server();
    } else {
        // Finding the bus may start a helper program: a thread of its own waits for that.
        GTask* task = g_task_new(nullptr, m_cancellable.get(), on_bus, exchange(this, m_cancellable.get()));
        g_task_run_in_thread(task, connect_in_thread);
        g_object_unref(task);
    }
}

// Runs on the worker thread and touches no notifier state. It connects to the session bus address
// anew instead of sharing the process-wide connection; the flags authenticate as a client and
// register with the bus daemon.
void DesktopNotifier::connect_in_thread(GTask* task, gpointer, gpointer, GCancellable* cancellable) noexcept {
    GError* error = nullptr;
    const GCharPtr address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, cancellable, &error));
    GDBusConnection* bus =
        address ? g_dbus_connection_new_for_address_sync(
                      address.get(),
                      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                      nullptr, cancellable, &error)
                : nullptr;
    if (bus == nullptr) {
        g_task_return_error(task, error);
        return;
    }
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    g_task_return_pointer(task, bus, g_object_unref);
}

// Everything tied to the dead connection goes: subscriptions, queued toasts and the id-to-handler
// map, whose ids mean nothing to a later server. With m_bus null and the state unknown, the next
// show connects again on a worker thread.
void DesktopNotifier::on_closed(GDBusConnection*, gboolean, GError*, gpointer data) noexcept {
    auto* self = static_cast<DesktopNotifier*>(data);
    self->forget_bus();
    self->give_up_waiting();
    self->m_answering.clear();
}

void DesktopNotifier::on_bus(GObject*, GAsyncResult* result, gpointer data) noexcept {
    const std::unique_ptr<Exchange> call(static_cast<Exchange*>(data));
    auto* bus = static_cast<GDBusConnection*>(g_task_propagate_pointer(G_TASK(result), nullptr));
    DesktopNotifier* self = call->alive();
    // A connection made for a notifier already gone is released; a failed connect drops the queue
    // so the next toast retries.
    if (self == nullptr || bus == nullptr) {
        if (bus != nullptr) g_object_unref(bus);
        if (self != nullptr) self->give_up_waiting();
        return;
    }
    self->m_bus.reset(bus);
    self->m_closed = g_signal_connect(bus, "closed", G_CALLBACK(on_closed), self);
    // Matches any signal from the server's name on its interface and path, which brings
    // ActionInvoked and NotificationClosed; this is passed without a destroy function and
    // forget_bus unsubscribes it.
    self->m_signals = g_dbus_connection_signal_subscribe(bus, k_name, k_name, nullptr, k_path, nullptr,
                                                         G_DBUS_SIGNAL_FLAGS_NONE, on_signal, self, nullptr);
    // The watch may report the name vanished right away when it has no owner yet; on_server_gone
    // ignores that while the state is still asking.
    self->m_watch = g_bus_watch_name_on_connection(bus, k_name, G_BUS_NAME_WATCHER_FLAGS_NONE, nullptr, on_server_gone,
                                                   self, nullptr);
    self->ask_server();
}

void DesktopNotifier::ask_server() {
    g_dbus_connection_call(m_bus.get(), k_name, k_path, k_name, "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
                           G_DBUS_CALL_FLAGS_NONE, -1, m_cancellable.get(), on_capabilities,
                           exchange(this, m_cancellable.get()));
}

void DesktopNotifier::on_capabilities(GObject* source, GAsyncResult* result, gpointer data) noexcept {
    const std::unique_ptr<Exchange> call(static_cast<Exchange*>(data));
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
    DesktopNotifier* self = call->alive();
    if (self == nullptr || reply == nullptr) {
        if (reply != nullptr) g_variant_unref(reply);
        if (self != nullptr) self->give_up_waiting();
        return;
    }
    GVariantIter* capabilities = nullptr;
    g_variant_get(reply, "(as)", &capabilities);
    // Reset before scanning, so a server replacing one that read markup is sent plain text unless
    // it also lists "body-markup".
    self->m_body_format = BodyFormat::text;
    const char* capability = nullptr;
    while (g_variant_iter_loop(capabilities, "&s", &capability)) {
        if (std::string_view(capability) == "body-markup") self->m_body_format = BodyFormat::markup;
    }
    g_variant_iter_free(capabilities);
    g_variant_unref(reply);
    self->m_server = Server::known;
    for (Waiting& waiting : std::exchange(self->m_waiting, {})) self->send(waiting.toast, std::move(waiting.on_action));
}

// The server cannot be reached now: what waited for it is not shown, and the next toast asks again.
void DesktopNotifier::give_up_waiting() {
    m_waiting.clear();
    m_server = Server::unknown;
}

// Notify's arguments: app name, 0 for a new notification rather than a replacement, icon, summary,
// body, action key and label pairs, hints, and -1 for the server's default timeout. Actions go in
// only with a handler: "default" labelled Open, then buttons until k_max_toast_buttons are in; one
// skipped for a long id takes no slot.
void DesktopNotifier::send(const Toast& toast, OnAction on_action) {
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    if (on_action) {
        g_variant_builder_add(&actions, "s", k_activate);
        g_variant_builder_add(&actions, "s", "Open");
        std::size_t buttons = 0;
        for (const ToastButton& button : toast.buttons) {
            // A cut id would answer with another id than the page gave: such a button is left out.
            if (buttons == k_max_toast_buttons || button.id.size() > k_max_toast_field_bytes) continue;
            ++buttons;
            g_variant_builder_add(&actions, "s", text(button.id).c_str());
            g_variant_builder_add(&actions, "s", toast_text(button.title, k_max_toast_field_bytes).c_str());
        }
    }
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(m_desktop_entry.c_str()));
    if (toast.sound)
        g_variant_builder_add(&hints, "{sv}", "sound-name", g_variant_new_string(toast_text(*toast.sound, k_max_toast_field_bytes).c_str()));
    const std::string icon = toast_text(toast.icon.value_or(""), k_max_toast_field_bytes);
    const std::string title = toast_text(toast.title, k_max_toast_title_bytes);
    const std::string body = toast_body(toast.body.value_or(""), m_body_format);
    GVariant* parameters = g_variant_new("(susssasa{sv}i)", m_app_name.c_str(), 0u, icon.c_str(), title.c_str(),
                                         body.c_str(), &actions, &hints, -1);
    if (!on_action) {
        // Nothing to learn from the answer: the server need not send one.
        g_dbus_connection_call(m_bus.get(), k_name, k_path, k_name, "Notify", parameters, nullptr,
                               G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
        return;
    }
    g_dbus_connection_call(m_bus.get(), k_name, k_path, k_name, "Notify", parameters, G_VARIANT_TYPE("(u)"),
                           G_DBUS_CALL_FLAGS_NONE, -1, m_cancellable.get(), on_shown,
                           exchange(this, m_cancellable.get(), std::move(on_action)));
}

void DesktopNotifier::on_shown(GObject* source, GAsyncResult* result, gpointer data) noexcept {
    const std::unique_ptr<Exchange> call(static_cast<Exchange*>(data));
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
    DesktopNotifier* self = call->alive();
    if (reply == nullptr) return;  // refused by the server: nothing is reported
    std::uint32_t id = 0;
    g_variant_get(reply, "(u)", &id);
    g_variant_unref(reply);
    if (self == nullptr) return;
    self->m_answering[id] = std::move(call->on_action);
    // std::map orders by id, so this erases the entry with the smallest id; that toast's actions
    // then reach no handler.
    if (self->m_answering.size() > k_max_answering) self->m_answering.erase(self->m_answering.begin());
}

void DesktopNotifier::on_signal(GDBusConnection*, const char*, const char*, const char*, const char* signal,
                                GVariant* parameters, gpointer data) noexcept {
    auto* self = static_cast<DesktopNotifier*>(data);
    const std::string_view name(signal);
    // The type is checked first because g_variant_get with a format that does not match the value
    // is a programming error in GLib.
    if (name == "ActionInvoked" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
        std::uint32_t id = 0;
        const char* action = nullptr;
        g_variant_get(parameters, "(u&s)", &id, &action);
        const auto found = self->m_answering.find(id);
        if (found == self->m_answering.end()) return;
        const OnAction on_action = found->second;  // the handler may show another toast
        on_action(std::string_view(action) == k_activate ? "tap" : action);
    } else if (name == "NotificationClosed" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
        std::uint32_t id = 0;
        std::uint32_t reason = 0;
        g_variant_get(parameters, "(uu)", &id, &reason);
        self->m_answering.erase(id);
    }
}

// Another server may number its notifications anew and read other markup: ask it again.
void DesktopNotifier::on_server_gone(GDBusConnection*, const char*, gpointer data) noexcept {
    auto* self = static_cast<DesktopNotifier*>(data);
    // Ignored unless the server was known: the watch's first report during asking, or a repeated
    // report, changes nothing. The bus and subscriptions stay, so the next show, finding m_bus
    // set, only asks the capabilities again.
    if (self->m_server != Server::known) return;
    self->m_server = Server::unknown;
    self->m_answering.clear();
}

}  // namespace quorvel::gtk
