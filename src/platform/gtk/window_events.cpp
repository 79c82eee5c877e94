#include "platform/gtk/window_events.h"

namespace quorvel::gtk {

WindowEvents::WindowEvents(GtkWidget* window, const Window& geometry) : m_window(window), m_geometry(geometry) {
    g_signal_connect(m_window, "configure-event", G_CALLBACK(on_configure), this);
    g_signal_connect(m_window, "map-event", G_CALLBACK(on_map), this);
    g_signal_connect(m_window, "delete-event", G_CALLBACK(on_delete), this);
}

WindowEvents::~WindowEvents() {
    if (m_idle != 0) g_source_remove(m_idle);
    g_signal_handlers_disconnect_by_data(m_window, this);
}

gboolean WindowEvents::on_configure(GtkWidget*, GdkEvent*, gpointer self) noexcept {
    auto* events = static_cast<WindowEvents*>(self);
    if (events->m_mapped) events->schedule();
    return GDK_EVENT_PROPAGATE;
}

gboolean WindowEvents::on_map(GtkWidget*, GdkEvent*, gpointer self) noexcept {
    auto* events = static_cast<WindowEvents*>(self);
    events->m_mapped = true;
    events->schedule();
    return GDK_EVENT_PROPAGATE;
}

gboolean WindowEvents::on_delete(GtkWidget*, GdkEvent*, gpointer self) noexcept {
    auto* events = static_cast<WindowEvents*>(self);
    if (events->m_idle != 0) {  // a move just before closing still counts
        g_source_remove(events->m_idle);
        events->m_idle = 0;
        events->report_changes();
    }
    events->emit(WindowCloseRequested{});
    return GDK_EVENT_PROPAGATE;  // the window closes
}

gboolean WindowEvents::on_settled(gpointer self) noexcept {
    auto* events = static_cast<WindowEvents*>(self);
    events->m_idle = 0;
    events->report_changes();
    return G_SOURCE_REMOVE;
}

void WindowEvents::schedule() {
    // Reports settle a moment after the first event: the steps a window manager takes for one
    // change arrive together and become one report, while separate changes (a move, then a
    // maximise) stay separate. An idle callback would not do: a busy page can starve it until
    // several of the user's changes have run together.
    constexpr guint k_settle_ms = 40;
    if (m_idle == 0) m_idle = g_timeout_add(k_settle_ms, on_settled, this);
}

void WindowEvents::report_changes() {
    const auto position = m_geometry.outer_position();
    const auto size = m_geometry.inner_size();
    if (!position || !size) return;
    const bool first = !m_position;
    const bool report = !first || !m_placed_by_program;
    if (report && *position != m_position) emit(WindowMoved{*position});
    if (report && *size != m_size) emit(WindowResized{*size});
    m_position = *position;
    m_size = *size;
}

void WindowEvents::emit(const WindowEvent& event) {
    for (const auto& handler : m_handlers) handler(event);
}

}  // namespace quorvel::gtk
