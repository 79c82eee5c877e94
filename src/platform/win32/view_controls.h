#pragma once
#include <windows.h>

#include <functional>

#include "platform/win32/web_view.h"
#include "shell/view_keys.h"
#include "shell/window.h"
#include "shell/zoom.h"

namespace quorvel::win32 {

// The window's own keys (shell/view_keys.h): reload, zoom, full screen, print and quit, taken
// before the page sees them; and the page's own full-screen view, which fills the screen.
class ViewControls {
public:
    // `close` closes the window as its close button does.
    ViewControls(Window& state, ViewOptions options, std::function<void()> close);

    double zoom() const { return m_options.zoom; }
    // One key press the engine offers: true when it is one of the window's, done on `view`.
    bool take(UINT virtual_key, WebView& view);
    // The page showed or left an element full screen.
    void page_fullscreen(bool shown);

private:
    void act(ViewAction action, WebView& view);
    void zoom(ZoomChange change, WebView& view);

    Window& m_state;
    ViewOptions m_options;
    std::function<void()> m_close;
    bool m_fullscreen_for_page = false;  // the window went full screen for the page, and leaves with it
};

}  // namespace quorvel::win32
