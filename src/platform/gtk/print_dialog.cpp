/*
 * Opens the system print dialog for a web view, either from an idle callback queued by
 * open_print_dialog or from the page's print signal. Both paths go through run_print_dialog, which
 * shows the dialog over the view's visible top-level window. When the user chooses to print, an
 * extra reference keeps the operation alive until its "finished" signal releases it.
 * close_print_dialogs destroys the Unix print dialogs that are transient for a given window.
 */
#include "platform/gtk/print_dialog.h"

#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>

#include "platform/gtk/gobject_ptr.h"

namespace quorvel::gtk {
namespace {

void release_when_finished(WebKitPrintOperation* operation, gpointer) noexcept {
    g_object_unref(operation);
}

// Runs the dialog in a loop of its own until it is answered or closed.
void run_print_dialog(WebKitPrintOperation* operation, WebKitWebView* view) {
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
    // With no visible top-level window nothing opens, and a print signal still counts as handled.
    if (!gtk_widget_is_toplevel(top) || !gtk_widget_get_visible(top)) return;
    const WebKitPrintOperationResponse response = webkit_print_operation_run_dialog(operation, GTK_WINDOW(top));
    if (response == WEBKIT_PRINT_OPERATION_RESPONSE_PRINT) {
        // Printing goes on after the dialog: the operation lives until it has finished.
        g_signal_connect(g_object_ref(operation), "finished", G_CALLBACK(release_when_finished), nullptr);
    }
}

gboolean open_now(gpointer data) noexcept {
    // Adopts the reference taken in open_print_dialog and drops it once the dialog is done.
    const GObjectPtr<WebKitWebView> view(static_cast<WebKitWebView*>(data));
    const GObjectPtr<WebKitPrintOperation> operation(webkit_print_operation_new(view.get()));
    run_print_dialog(operation.get(), view.get());
    return G_SOURCE_REMOVE;
}

gboolean on_print(WebKitWebView* view, WebKitPrintOperation* operation, gpointer) noexcept {
    run_print_dialog(operation, view);
    // TRUE stops the engine from running its own print handling.
    return TRUE;
}

}  // namespace

void close_print_dialogs(GtkWindow* parent) {
    GList* windows = gtk_window_list_toplevels();
    g_list_foreach(
        windows, [](gpointer window, gpointer) noexcept { g_object_ref(window); }, nullptr);
    for (GList* link = windows; link != nullptr; link = link->next) {
        auto* window = GTK_WINDOW(link->data);
        if (GTK_IS_PRINT_UNIX_DIALOG(window) && gtk_window_get_transient_for(window) == parent) {
            gtk_widget_destroy(GTK_WIDGET(window));  // its loop ends as if cancelled
        }
    }
    g_list_free_full(windows, g_object_unref);
}

void open_print_dialog(WebKitWebView* view) {
    // The reference keeps the view alive until open_now runs.
    g_idle_add(open_now, g_object_ref(view));
}

void print_on_request(WebKitWebView* view) {
    g_signal_connect(view, "print", G_CALLBACK(on_print), nullptr);
}

}  // namespace quorvel::gtk
