// What the window does for its web view beyond the page bridge: its own keys, the page's full
// screen, downloads, and the engine's permission requests.
#include "bridge/caller.h"
#include "platform/win32/win32_window.h"

namespace quorvel::win32 {

void Win32WebWindow::add_view_hooks(WebViewHooks& hooks, const Environment& environment) {
    hooks.on_key = [this](UINT virtual_key) { return m_controls && m_view && m_controls->take(virtual_key, *m_view); };
    hooks.on_page_fullscreen = [this](bool shown) {
        if (m_controls) m_controls->page_fullscreen(shown);
    };
    hooks.on_download = [this](std::string_view, std::string_view suggested_name) {
        return m_downloads ? m_downloads->start(suggested_name) : std::nullopt;
    };
    // The cloud's pages show notifications through the bridge; the engine's own are the cloud
    // origin's alone (a frame or a worker of it), never another site's.
    hooks.allows_notifications = [cloud = cloud_origin(environment.config.cloud_host)](std::string_view address) {
        return url_origin(address) == cloud;
    };
}

}  // namespace quorvel::win32
