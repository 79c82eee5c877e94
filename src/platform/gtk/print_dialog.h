#pragma once
#include <webkit2/webkit2.h>

namespace quorvel::gtk {

// Opens the system print dialog for the view's page, as the page's window.print() does. The
// dialog opens from the main loop, not from inside the caller's event handler.
void open_print_dialog(WebKitWebView* view);

}  // namespace quorvel::gtk
