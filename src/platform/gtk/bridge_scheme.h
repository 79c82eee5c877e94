#pragma once
#include <webkit2/webkit2.h>

#include <functional>

namespace quorvel::gtk {

// Page calls that carry bytes arrive as POST requests to this scheme from the program's
// isolated world (a page's own scripts are held back by its content security policy).
inline constexpr const char* k_bridge_scheme = "quorvel-ipc";

class GtkWebWindow;
using FindWindowByView = std::function<GtkWebWindow*(WebKitWebView* view)>;

void register_bridge_scheme(WebKitWebContext* context, FindWindowByView* find_window);

}  // namespace quorvel::gtk
