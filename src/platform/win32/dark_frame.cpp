#include "platform/win32/dark_frame.h"

#include <dwmapi.h>

#include "shell/frame_colour.h"

namespace quorvel::win32 {
namespace {

// DWMWA_USE_IMMERSIVE_DARK_MODE, from Windows 10 20H1 on; mingw-w64's header predates it.
constexpr DWORD k_use_immersive_dark_mode = 20;

}  // namespace

void ask_for_dark_frame(HWND window, Rgba background) {
    if (!wants_dark_frame(background)) return;
    const BOOL dark = TRUE;
    (void)::DwmSetWindowAttribute(window, k_use_immersive_dark_mode, &dark, sizeof dark);
}

}  // namespace quorvel::win32
