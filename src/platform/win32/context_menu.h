#pragma once
#include <WebView2.h>

namespace quorvel::win32 {

// Leaves in the engine's context menu what the Linux program's menu offers: editing, spelling,
// copying a link or an image, saving an image (into the Downloads folder), back, forward and
// reload; separators only between what is left. Nothing in it opens a window or a dialog of
// the engine's own.
void trim_context_menu(ICoreWebView2ContextMenuItemCollection* items);

}  // namespace quorvel::win32
