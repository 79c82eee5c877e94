#pragma once
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace quorvel::gtk {

// The system print dialog for the view's page, opened from the main loop rather than from
// inside the caller's event handler.
void open_print_dialog(WebKitWebView* view);

// The page's window.print() opens the same dialog.
void print_on_request(WebKitWebView* view);

// The dialog holds the program's input while it is open, and a window closed by the program
// first closes it: a program asked to end does not wait for someone to answer it.
void close_print_dialogs(GtkWindow* parent);

}  // namespace quorvel::gtk
