#pragma once
#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <vector>

#include "shell/window.h"

namespace quorvel::gtk {

// Turns a top-level window's configure, map and delete events into the services' moved, resized
// and close-requested events.
//
// X11 reports placement asynchronously: configure events come in bursts, and the window manager
// may tell the new size before it tells that the window is now maximised. So moves and resizes
// are reported once a burst has been handled (from an idle callback), by comparing the window's
// placement with the one reported last. The placement the window first gets on the screen is not
// a move, unless the system chose it (nothing was asked before the window was first shown).
class WindowEvents {
public:
    WindowEvents(GtkWidget* window, const Window& geometry);
    ~WindowEvents();
    WindowEvents(const WindowEvents&) = delete;
    WindowEvents& operator=(const WindowEvents&) = delete;

    void add_handler(std::function<void(const WindowEvent&)> handler) { m_handlers.push_back(std::move(handler)); }
    // The program asked for a position, a size or a state before the window was first shown.
    void placed_by_program() { m_placed_by_program = true; }

private:
    static gboolean on_configure(GtkWidget* widget, GdkEvent* event, gpointer self) noexcept;
    static gboolean on_map(GtkWidget* widget, GdkEvent* event, gpointer self) noexcept;
    static gboolean on_delete(GtkWidget* widget, GdkEvent* event, gpointer self) noexcept;
    static gboolean on_settled(gpointer self) noexcept;

    void schedule();
    void report_changes();
    void emit(const WindowEvent& event);

    GtkWidget* m_window;
    const Window& m_geometry;
    std::vector<std::function<void(const WindowEvent&)>> m_handlers;
    bool m_mapped = false;
    bool m_placed_by_program = false;
    std::optional<PhysicalPosition> m_position;  // as reported last; none before the first map
    std::optional<PhysicalSize> m_size;
    guint m_idle = 0;
};

}  // namespace quorvel::gtk
