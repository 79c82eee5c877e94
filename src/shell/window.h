#pragma once
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "core/error.h"
#include "startpage/serve.h"

namespace quorvel {

struct AppConfig;

struct Rgba {
    std::uint8_t red, green, blue, alpha;
};

struct LogicalSize {
    double width, height;
};

// Decides whether the web view may navigate its top-level document to an address.
using NavigationHandler = std::function<bool(std::string_view address)>;

struct WindowSpec {
    std::string label;
    std::string first_page;  // a path on the app-local origin
    std::string title;
    LogicalSize inner_size{};
    LogicalSize min_inner_size{};
    Rgba background{};
    std::span<const std::uint8_t> icon_png;
    NavigationHandler navigation;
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
};

}  // namespace quorvel
