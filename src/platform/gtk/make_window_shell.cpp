#include "platform/make_window_shell.h"

#include "platform/gtk/gio_desktop.h"
#include "platform/gtk/gtk_shell.h"

namespace quorvel {

std::unique_ptr<WindowShell> make_window_shell() { return std::make_unique<gtk::GtkShell>(); }

std::unique_ptr<Desktop> make_desktop() { return std::make_unique<gtk::GioDesktop>(); }

}  // namespace quorvel
