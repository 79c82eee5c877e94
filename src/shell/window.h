#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/navigation_policy.h"
#include "core/error.h"
#include "shell/window_geometry.h"

namespace quorvel {

struct AppConfig;
class Window;

struct Rgba {
    std::uint8_t red, green, blue, alpha;
};

struct LogicalSize {
    double width, height;
};

// What the window's top-level document may navigate to.
struct NavigationRules {
    std::function<NavigationOutcome(std::string_view address)> decide;
    std::function<void(std::string_view address)> hand_off;  // to the system's default handler
    std::string top_frame_rules;  // content-blocker rules equivalent to `decide` for http and https
};

// How pages in the window reach native commands.
struct PageBridgeSetup {
    std::vector<std::string> page_scripts;  // page world, top frame, before the page's own scripts
    std::string isolated_script;            // the program's isolated world, top frame
    // For an engine with no script world hidden from the page: the same script without the
    // run's key, and the key, which native code adds to the calls the engine attributes to the
    // window's own top-level document. The key then never enters the page.
    std::string unkeyed_script;
    std::string key;
    // One call from the isolated world; `engine_address` is the top document's address as the
    // engine reports it. `answer` may be called from any thread, at most once.
    std::function<void(std::string_view message, std::string_view engine_address, std::string_view window_label,
                       std::function<void(std::string envelope)> answer)>
        on_call;
    // One call that carries bytes: a request to the bridge's scheme, with lower-case header names.
    std::function<bool(std::string_view url, std::map<std::string, std::string> headers, std::string body,
                       std::string_view engine_address, std::string_view window_label,
                       std::function<void(std::string envelope)> answer)>
        on_request;  // returns false when the call was dropped: nothing will answer it
    // Judges such a request by its address and headers alone, before its body is read: false
    // refuses it unread. Left empty, no request is read.
    std::function<bool(std::string_view url, const std::map<std::string, std::string>& headers)> admits_request;
    // The window's top-level document was replaced: what the old one held is released.
    std::function<void(std::string_view window_label)> on_document_replaced;
};

// The page zoom and what follows a change of it (the window's keys and Ctrl+wheel change it).
struct ViewOptions {
    double zoom = 1.0;
    std::function<void(double zoom)> on_zoom_changed;
};

struct WindowOptions {
    std::string label;
    std::string first_page;  // a path on the app-local origin
    std::string title;
    LogicalSize inner_size{};
    LogicalSize min_inner_size{};
    Rgba background{};
    std::span<const std::uint8_t> icon_png;
    NavigationRules navigation;
    PageBridgeSetup bridge;
    ViewOptions view;
    // Runs once the native window exists, before it is first shown.
    std::function<void(Window&)> on_created;
    // The window's web content process ended on its own (a crash, the system's memory limit):
    // answers the path on the app-local origin to show instead of the lost page.
    std::function<std::string()> on_content_ended;
    // Runs once, when the first page has finished loading in the window.
    std::function<void()> on_first_page_shown;
};

// A native window with its web view, as the program's services see it.
class Window {
public:
    virtual ~Window() = default;
    virtual const std::string& label() const = 0;
    virtual void unminimize() = 0;
    virtual void focus() = 0;
    // Gives the focus on behalf of a launch that carried an activation token (shell/activation.h);
    // a system without such tokens simply focuses.
    virtual void focus_for_launch(std::string_view activation_token) {
        (void)activation_token;
        focus();
    }

    // Placement and state, in physical pixels. The size is the inner (client) area's; the
    // position is the outer window's, frame included.
    virtual Result<PhysicalPosition> outer_position() const = 0;
    virtual Result<PhysicalSize> inner_size() const = 0;
    virtual Result<bool> is_maximized() const = 0;
    virtual Result<bool> is_minimized() const = 0;
    virtual Result<bool> is_fullscreen() const = 0;
    virtual Result<bool> is_decorated() const = 0;
    virtual Result<bool> is_visible() const = 0;
    // The monitors of the window's display.
    virtual Result<std::vector<MonitorArea>> monitors() const = 0;

    virtual Result<void> set_decorated(bool decorated) = 0;
    virtual Result<void> set_outer_position(PhysicalPosition position) = 0;
    virtual Result<void> set_inner_size(PhysicalSize size) = 0;
    virtual Result<void> maximize() = 0;
    virtual Result<void> set_fullscreen(bool fullscreen) = 0;
    virtual Result<void> show() = 0;

    // Called on the main thread for every move, resize and close request, for the window's life.
    virtual void add_event_handler(std::function<void(const WindowEvent&)> handler) = 0;
};

// The platform's window shell: toolkit, web engine, app-local origin and event loop.
class WindowShell {
public:
    virtual ~WindowShell() = default;

    // Starts the toolkit and the web engine; serves the app-local origin from `config.assets`.
    virtual Result<void> build(const AppConfig& config) = 0;
    virtual Result<Window*> create_window(const WindowOptions& options) = 0;
    virtual Window* find_window(std::string_view label) = 0;

    // Runs the event loop; calls `on_ready` once it runs and returns when the last
    // window has closed, or with the error of `on_ready`.
    virtual Result<void> run(std::function<Result<void>()> on_ready) = 0;

    // Ends the event loop as if the last window had closed; `run` then returns.
    virtual void quit() = 0;

    // Runs `work` on the main thread; callable from any thread.
    virtual void post_to_main(std::function<void()> work) = 0;

    // `ending` runs on the main thread when the desktop session ends under the running program
    // and the system ends the process without letting its loop finish (Windows, once the
    // program's windows have answered): the program's last moment to keep what it keeps. An
    // empty function removes it. Elsewhere a session's end arrives as a termination signal.
    virtual void on_session_end(std::function<void()> ending) { (void)ending; }

    // The origin of the start page ("quorvel://localhost" here); its pages are local callers.
    virtual std::string app_local_origin() const = 0;

    // Hands an event (JSON text) to the page bridge of a window's current page, if that page is
    // still the document `document` (its token): an event meant for a page is never seen by the next.
    virtual void deliver_to_page(std::string_view window_label, std::string_view document, std::string detail) = 0;
};

}  // namespace quorvel
