#pragma once
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>

#include "shell/view_keys.h"
#include "shell/window.h"
#include "shell/zoom.h"

namespace quorvel::gtk {

// The window's own keys and Ctrl+wheel (shell/view_keys.h): reload, zoom, full screen, print and
// quit. They are taken before the web view sees them.
class ViewControls {
public:
    // `close` closes the window as its close button does.
    ViewControls(GtkWidget* window, WebKitWebView* view, Window& state, ViewOptions options,
                 std::function<void()> close);
    ~ViewControls();
    ViewControls(const ViewControls&) = delete;
    ViewControls& operator=(const ViewControls&) = delete;

private:
    static gboolean on_key_press(GtkWidget* widget, GdkEventKey* event, gpointer self) noexcept;
    static gboolean on_scroll(GtkWidget* widget, GdkEventScroll* event, gpointer self) noexcept;

    void act(ViewAction action);
    void zoom(ZoomChange change);

    GtkWidget* m_window;
    WebKitWebView* m_view;
    Window& m_state;
    ViewOptions m_options;
    std::function<void()> m_close;
    double m_wheel = 0;  // smooth scrolling adds up to whole notches
};

}  // namespace quorvel::gtk
