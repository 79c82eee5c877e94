#pragma once
#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "shell/window.h"

namespace quorvel::win32 {

// The app-local origin: the start page and, under k_bridge_path, the bridge's byte transport.
inline constexpr std::string_view k_app_local_origin = "http://quorvel.localhost";
// The path the program answers on its page's own origin, before the network: the page sends the
// bytes of a call there, so that its own content security policy ('self') covers them.
inline constexpr std::string_view k_bridge_path = "/__quorvel-ipc/";

struct WebRequest {
    std::string method;
    std::string url;
    std::map<std::string, std::string> headers;  // names in lower case
    // Reads the body into `body`, at most `limit` bytes: false when it holds more or cannot be
    // read. Nothing reads it unless asked, so a request can be judged by its head first.
    std::function<bool(std::size_t limit, std::string& body)> read_body;
};

// How a download ended: complete in its file, or not (then its file may hold part of it).
enum class DownloadEnd { complete, failed, cancelled };

struct DownloadTarget {
    std::string path;                          // where the engine writes the file
    std::function<void(DownloadEnd)> on_end;  // once, on the main thread
};

struct WebResponse {
    int status = 200;
    std::string reason = "OK";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

// What the web view asks of its window. Every hook runs on the main thread.
struct WebViewHooks {
    // A request to the app-local origin or to the bridge's path of a bridge origin; `respond` may
    // run on any thread, once.
    std::function<void(WebRequest request, std::function<void(WebResponse)> respond)> on_request;
    // A message from the program's script in the top-level document of `source` (as the engine
    // attributes it); `reply` may run on any thread, once, and is dropped once the document is gone.
    std::function<void(std::string message, std::string source, std::function<void(std::string)> reply)> on_message;
    // The top-level document is about to go to `address`; false cancels.
    std::function<bool(std::string_view address)> on_navigation_starting;
    // A new top-level document replaced the old one.
    std::function<void()> on_document_replaced;
    // The page asked for a new window: none is ever opened.
    std::function<void(std::string_view address)> on_new_window;
    // A download is about to start: where the engine writes it, or nothing to cancel it.
    std::function<std::optional<DownloadTarget>(std::string_view address, std::string_view suggested_name)> on_download;
    // A key the engine offers its host before the page (WM_KEYDOWN or WM_SYSKEYDOWN's virtual key):
    // true when the window took it, and the page never sees it.
    std::function<bool(UINT virtual_key)> on_key;
    // The page showed (true) or left (false) an element full screen.
    std::function<void(bool shown)> on_page_fullscreen;
    // Whether the page at `address` may show the engine's own notifications; every other
    // permission the engine asks for is refused.
    std::function<bool(std::string_view address)> allows_notifications;
    // The content process ended on its own.
    std::function<void()> on_process_failed;
    // The web view could not be made (or remade): the start has failed with this error.
    std::function<void(const Error& error)> on_failed;
};

struct WebViewSetup {
    Rgba background;
    std::vector<std::string> page_scripts;  // the page's world, top frame, before the page's own scripts
    std::string bridge_script;              // the program's own, top frame; it holds no secret
    std::vector<std::string> bridge_origins;  // whose k_bridge_path the program answers
    std::string identifier;                 // names the folder of the engine's profile
    bool developer_tools = false;  // also the engine's full context menu and its own keys
    double zoom = 1.0;
    std::function<void(std::function<void()>)> post_to_main;  // for answers that arrive on other threads
    WebViewHooks hooks;
};

// One web view filling (part of) a window. Calls come from the main thread.
class WebView {
public:
    virtual ~WebView() = default;
    virtual void set_bounds(const RECT& bounds) = 0;
    // The window moved on the screen.
    virtual void moved() = 0;
    virtual void focus() = 0;
    virtual void navigate(std::string_view address) = 0;
    // Runs a script of the program in the current top-level document (the page's own world here).
    virtual void run_isolated(std::string_view script) = 0;
    // The address of the top-level document as the engine reports it.
    virtual std::string address() const = 0;
    enum class Reload { normal, bypassing_cache };
    virtual void reload(Reload how) = 0;
    virtual void set_zoom(double zoom) = 0;
    // The engine's print dialog for the current page.
    virtual void print() = 0;
};

// The engine that makes web views: the system's, or a stand-in for tests.
class WebViewEngine {
public:
    virtual ~WebViewEngine() = default;
    // Makes the engine ready for web views, on the main thread before its loop runs. When it cannot
    // run here because the system lacks it, the user has been told why (a dialog) and the error says so.
    virtual Result<void> start(std::string_view product_name, std::string_view identifier) = 0;
    virtual Result<std::unique_ptr<WebView>> create(HWND parent, WebViewSetup setup) = 0;
};

// The engine this program is linked with (one definition per program).
std::unique_ptr<WebViewEngine> make_web_view_engine();

}  // namespace quorvel::win32
