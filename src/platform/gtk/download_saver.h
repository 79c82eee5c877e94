#pragma once
#include <webkit2/webkit2.h>

#include "shell/desktop.h"

namespace quorvel::gtk {

// Saves what pages download into the user's Downloads folder, as a browser would:
// under the suggested name, never over an existing file, renamed into place only when
// complete, then announced with a notification that opens the folder.
void save_downloads(WebKitWebContext* context, Desktop& desktop);

}  // namespace quorvel::gtk
