#pragma once
#include <webkit2/webkit2.h>

namespace quorvel::gtk {

enum class DeveloperTools { off, on };

// Trims the engine's context menu to what works in this window: editing text, spelling, copying
// a link's address or an image, saving an image into the Downloads folder, back, forward and
// reload; "Inspect Element" only with the developer tools. Nothing that opens a window or
// downloads somewhere the user did not choose.
void trim_context_menu(WebKitWebView* view, DeveloperTools tools);

}  // namespace quorvel::gtk
