#pragma once
#include <windows.h>

#include "shell/window.h"

namespace quorvel::win32 {

// Asks the system for the dark title bar when the window's background is dark, so no light bar
// flashes above the dark page. A system that does not know the attribute keeps its own.
void ask_for_dark_frame(HWND window, Rgba background);

}  // namespace quorvel::win32
