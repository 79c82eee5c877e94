#pragma once
#include <gtk/gtk.h>

namespace quorvel::gtk {

// Asks the window manager for the dark variant of the window's frame and title bar, which suits
// the pages' dark background. Only the hint GTK sets for a program that prefers its dark theme:
// preferring the dark theme itself would also turn the pages' colour scheme dark.
void ask_for_dark_frame(GtkWidget* window);

}  // namespace quorvel::gtk
