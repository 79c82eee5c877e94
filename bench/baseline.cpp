// The reference point of the start-up benchmark: the smallest WebKitGTK program
// that shows the client's start page. It serves the very same bytes and headers
// (startpage::serve over the compiled-in table, with the client's policy header)
// from the same secure custom scheme at the same address, in a 1280x860 window.
//
// Compared with quorvel-cloud it leaves out, on purpose:
//   - the web process sandbox (webkit_web_context_set_sandbox_enabled): off, the 4.1 default,
//     so no bwrap and no xdg-dbus-proxy;
//   - a web context of its own over a WebsiteDataManager with the program's data and cache
//     directories: this uses the default web context;
//   - g_set_prgname / g_set_application_name and clearing the inspector/sandbox variables;
//   - everything before the toolkit: the configuration (built on an 8 MiB-stack thread), the
//     built-in services (single instance, saved window state, ...) and the command router;
//   - the bridge's second scheme and the download handler on the web context;
//   - on the window: the background (native X background and CSS provider), the PNG icon,
//     the minimum size, the window-state event handlers;
//   - on the web view: explicit WebKitSettings, a background colour, the navigation guard
//     (policy handlers and the compiled top-frame content filter) and the page bridge (the
//     injected page scripts, the isolated-world script and its message handler);
//   - the host check of the scheme handler.
// bench/variant.cpp adds the main ones back, one flag each, to attribute a difference.
//
// With an address as its argument it loads that instead of the start page: the bare engine
// opening the cloud directly, the reference of bench/cloud-start.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "start_page_scheme.h"

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    quorvel::bench::register_start_page_scheme(webkit_web_context_get_default());

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Quorvel Cloud");
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 860);
    GtkWidget* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argc > 1 ? argv[1] : quorvel::bench::k_start_page_address);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
