#pragma once
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/navigation_policy.h"
#include "core/error.h"

namespace quorvel {

struct AppConfig;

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
    // One call from the isolated world; `engine_address` is the top document's address as the
    // engine reports it. `answer` may be called from any thread, at most once.
    std::function<void(std::string_view message, std::string_view engine_address, std::string_view window_label,
                       std::function<void(std::string envelope)> answer)>
        on_call;
};

struct WindowSpec {
    std::string label;
    std::string first_page;  // a path on the app-local origin
    std::string title;
    LogicalSize inner_size{};
    LogicalSize min_inner_size{};
    Rgba background{};
    std::span<const std::uint8_t> icon_png;
    NavigationRules navigation;
    PageBridgeSetup bridge;
};

// A native window with its web view, as the program's services see it.
class Window {
public:
    virtual ~Window() = default;
    virtual const std::string& label() const = 0;
    virtual void unminimize() = 0;
    virtual void focus() = 0;
};

// The platform's window shell: toolkit, web engine, app-local origin and event loop.
class WindowShell {
public:
    virtual ~WindowShell() = default;

    // Starts the toolkit and the web engine; serves the app-local origin from `config.assets`.
    virtual Result<void> build(const AppConfig& config) = 0;
    virtual Result<Window*> create_window(const WindowSpec& spec) = 0;
    virtual Window* find_window(std::string_view label) = 0;

    // Runs the event loop; calls `on_ready` once it runs and returns when the last
    // window has closed, or with the error of `on_ready`.
    virtual Result<void> run(std::function<Result<void>()> on_ready) = 0;

    // Runs `work` on the main thread; callable from any thread.
    virtual void post_to_main(std::function<void()> work) = 0;

    // The origin of the start page ("quorvel://localhost" here); its pages are local callers.
    virtual std::string app_local_origin() const = 0;
};

}  // namespace quorvel
