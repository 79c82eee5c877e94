#pragma once
#include <webkit2/webkit2.h>

#include "shell/desktop.h"

namespace quorvel::gtk {

// Saves what pages download into the user's Downloads folder, as a browser would:
// under the suggested name (shortened if the file system cannot hold it), never over an
// existing file, renamed into place only when complete, then announced with a notification
// that opens the folder; a download that fails is announced too. Partial files that a killed
// run left behind are removed in the background at start.
void save_downloads(WebKitWebContext* context, Desktop& desktop);

}  // namespace quorvel::gtk
