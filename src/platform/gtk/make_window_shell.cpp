#include "platform/make_window_shell.h"

#include "platform/gtk/gtk_shell.h"

namespace quorvel {

std::unique_ptr<WindowShell> make_window_shell() { return std::make_unique<gtk::GtkShell>(); }

}  // namespace quorvel
