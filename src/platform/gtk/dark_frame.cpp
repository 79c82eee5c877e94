#include "platform/gtk/dark_frame.h"

#include <gdk/gdkx.h>

namespace quorvel::gtk {
namespace {

void ask(GtkWidget* widget, gpointer) noexcept {
    static char dark[] = "dark";  // the function takes a mutable string it only reads
    GdkWindow* native = gtk_widget_get_window(widget);
    if (native != nullptr && GDK_IS_X11_WINDOW(native)) gdk_x11_window_set_theme_variant(native, dark);
}

}  // namespace

void ask_for_dark_frame(GtkWidget* window) {
    // After GTK's own handlers, which set the variant from the theme settings by the time the
    // window maps, and may again when its style changes.
    g_signal_connect_after(window, "map", G_CALLBACK(ask), nullptr);
    g_signal_connect_after(window, "style-updated", G_CALLBACK(ask), nullptr);
}

}  // namespace quorvel::gtk
