// The window's placement and state in physical pixels. GTK measures in application pixels: one
// of them is `scale` physical pixels. The position is the frame's (gtk_window_get_position with
// the default north-west gravity); the size is the client area's.
#include "platform/gtk/gtk_window.h"

#include <algorithm>

namespace quorvel::gtk {
namespace {

// Every method below checks m_window before any GTK call and returns this error when it is null.
Unexpected<Error> gone() {
    return fail(ErrorKind::platform, "the window no longer exists");
}

// Logical to physical by multiplying: at scale 2, x = 100 becomes 200.
std::int32_t to_physical(gint value, gint scale) {
    return static_cast<std::int32_t>(value) * scale;
}
// Integer division truncates toward zero: at scale 2, physical 201 becomes 100 and -3 becomes -1.
gint to_logical(std::int64_t value, gint scale) {
    return static_cast<gint>(value / scale);
}

// Before the widget has a GdkWindow, no state can be read and the answer is false rather than an
// error.
bool has_state(GtkWidget* window, GdkWindowState state) {
    GdkWindow* native = gtk_widget_get_window(window);
    return native != nullptr && (gdk_window_get_state(native) & state) != 0;
}

}  // namespace

Result<PhysicalPosition> GtkWebWindow::outer_position() const {
    if (m_window == nullptr) return gone();
    gint x = 0, y = 0;
    gtk_window_get_position(GTK_WINDOW(m_window), &x, &y);
    const gint scale = gtk_widget_get_scale_factor(m_window);
    return PhysicalPosition{to_physical(x, scale), to_physical(y, scale)};
}

Result<PhysicalSize> GtkWebWindow::inner_size() const {
    if (m_window == nullptr) return gone();
    gint width = 0, height = 0;
    gtk_window_get_size(GTK_WINDOW(m_window), &width, &height);
    const gint scale = gtk_widget_get_scale_factor(m_window);
    return PhysicalSize{static_cast<std::uint32_t>(width * scale), static_cast<std::uint32_t>(height * scale)};
}

Result<bool> GtkWebWindow::is_maximized() const {
    if (m_window == nullptr) return gone();
    return gtk_window_is_maximized(GTK_WINDOW(m_window)) != FALSE;
}

Result<bool> GtkWebWindow::is_minimized() const {
    if (m_window == nullptr) return gone();
    return has_state(m_window, GDK_WINDOW_STATE_ICONIFIED);
}

Result<bool> GtkWebWindow::is_fullscreen() const {
    if (m_window == nullptr) return gone();
    return has_state(m_window, GDK_WINDOW_STATE_FULLSCREEN);
}

Result<bool> GtkWebWindow::is_decorated() const {
    if (m_window == nullptr) return gone();
    return gtk_window_get_decorated(GTK_WINDOW(m_window)) != FALSE;
}

Result<bool> GtkWebWindow::is_visible() const {
    if (m_window == nullptr) return gone();
    return gtk_widget_get_visible(m_window) != FALSE;
}

// Each monitor is converted with its own scale factor, not the window's: a 1920x1080 area at scale
// 2 becomes 3840x2160 physical pixels.
Result<std::vector<MonitorArea>> GtkWebWindow::monitors() const {
    if (m_window == nullptr) return gone();
    GdkDisplay* display = gtk_widget_get_display(m_window);
    std::vector<MonitorArea> areas;
    for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
        GdkMonitor* monitor = gdk_display_get_monitor(display, i);
        GdkRectangle area{};
        gdk_monitor_get_geometry(monitor, &area);
        const gint scale = gdk_monitor_get_scale_factor(monitor);
        areas.push_back(
            {{to_physical(area.x, scale), to_physical(area.y, scale)},
             {static_cast<std::uint32_t>(area.width * scale), static_cast<std::uint32_t>(area.height * scale)}});
    }
    return areas;
}

Result<void> GtkWebWindow::set_decorated(bool decorated) {
    if (m_window == nullptr) return gone();
    gtk_window_set_decorated(GTK_WINDOW(m_window), decorated);
    return {};
}

Result<void> GtkWebWindow::set_outer_position(PhysicalPosition position) {
    if (m_window == nullptr) return gone();
    const gint scale = gtk_widget_get_scale_factor(m_window);
    // Each setter marks the placement as the program's before asking GTK for it. WindowEvents
    // reads that flag only for its first report after mapping, so later calls leave moves and
    // resizes reported as usual.
    m_events->placed_by_program();
    gtk_window_move(GTK_WINDOW(m_window), to_logical(position.x, scale), to_logical(position.y, scale));
    return {};
}

Result<void> GtkWebWindow::set_inner_size(PhysicalSize size) {
    if (m_window == nullptr) return gone();
    const gint scale = gtk_widget_get_scale_factor(m_window);
    m_events->placed_by_program();
    // gtk_window_resize needs positive sizes, so a size that truncates to 0 (width 1 at scale 2)
    // is raised to 1.
    gtk_window_resize(GTK_WINDOW(m_window), std::max(1, to_logical(size.width, scale)),
                      std::max(1, to_logical(size.height, scale)));
    return {};
}

Result<void> GtkWebWindow::maximize() {
    if (m_window == nullptr) return gone();
    m_events->placed_by_program();
    gtk_window_maximize(GTK_WINDOW(m_window));
    return {};
}

Result<void> GtkWebWindow::set_fullscreen(bool fullscreen) {
    if (m_window == nullptr) return gone();
    // Only entering full screen counts as the program's placement; leaving it does not.
    if (fullscreen) {
        m_events->placed_by_program();
        gtk_window_fullscreen(GTK_WINDOW(m_window));
    } else {
        gtk_window_unfullscreen(GTK_WINDOW(m_window));
    }
    return {};
}

Result<void> GtkWebWindow::show() {
    if (m_window == nullptr) return gone();
    gtk_widget_show_all(m_window);
    return {};
}

void GtkWebWindow::add_event_handler(std::function<void(const WindowEvent&)> handler) {
    // With no WindowEvents object the handler is dropped without a report.
    if (m_events) m_events->add_handler(std::move(handler));
}

}  // namespace quorvel::gtk
