#include "platform/gtk/print_dialog.h"

#include <gtk/gtk.h>

#include "platform/gtk/gobject_ptr.h"

namespace quorvel::gtk {
namespace {

void release_when_finished(WebKitPrintOperation* operation, gpointer) noexcept { g_object_unref(operation); }

gboolean run_dialog(gpointer data) noexcept {
    const GObjectPtr<WebKitWebView> view(static_cast<WebKitWebView*>(data));
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view.get()));
    if (!gtk_widget_is_toplevel(top) || !gtk_widget_get_visible(top)) return G_SOURCE_REMOVE;  // closed meanwhile
    GObjectPtr<WebKitPrintOperation> operation(webkit_print_operation_new(view.get()));
    if (webkit_print_operation_run_dialog(operation.get(), GTK_WINDOW(top)) == WEBKIT_PRINT_OPERATION_RESPONSE_PRINT) {
        // Printing goes on after the dialog: the operation lives until it has finished.
        g_signal_connect(operation.release(), "finished", G_CALLBACK(release_when_finished), nullptr);
    }
    return G_SOURCE_REMOVE;
}

}  // namespace

void open_print_dialog(WebKitWebView* view) { g_idle_add(run_dialog, g_object_ref(view)); }

}  // namespace quorvel::gtk
