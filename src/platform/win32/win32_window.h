#pragma once
#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32/download_saver.h"
#include "platform/win32/unique_handle.h"
#include "platform/win32/view_controls.h"
#include "platform/win32/web_view.h"
#include "platform/win32/window_icon.h"
#include "shell/app_config.h"
#include "shell/desktop.h"
#include "shell/window.h"

namespace quorvel::win32 {

// A top-level window holding one web view.
class Win32WebWindow final : public Window {
public:
    struct Environment {
        const AppConfig& config;
        WebViewEngine& engine;
        HICON icon;  // none: the system's default
        std::function<void(std::function<void()>)> post_to_main;
        std::function<void()> session_ending;  // the system ends the process once the window has answered
        std::function<void(const Error&)> start_failed;  // the web view could not be made: the start fails
        Desktop& desktop;
    };
    // The window is created hidden: show() puts it on the screen. `on_destroyed` runs when the
    // native window is gone (closed by the user or the program).
    static Result<std::unique_ptr<Win32WebWindow>> create(const WindowOptions& options, const Environment& environment,
                                                          std::function<void()> on_destroyed);
    static Result<void> register_class();
    ~Win32WebWindow() override;
    Win32WebWindow(const Win32WebWindow&) = delete;
    Win32WebWindow& operator=(const Win32WebWindow&) = delete;

    const std::string& label() const override { return m_label; }
    HWND handle() const { return m_window; }
    void deliver_to_page(std::string_view document, const std::string& detail);
    void unminimize() override;
    void focus() override;
    // Asks the window to close as the user's close button does.
    void close();

    // Placement and state (window_geometry.cpp).
    Result<PhysicalPosition> outer_position() const override;
    Result<PhysicalSize> inner_size() const override;
    Result<bool> is_maximized() const override;
    Result<bool> is_minimized() const override;
    Result<bool> is_fullscreen() const override;
    Result<bool> is_decorated() const override;
    Result<bool> is_visible() const override;
    Result<std::vector<MonitorArea>> monitors() const override;
    Result<void> set_decorated(bool decorated) override;
    Result<void> set_outer_position(PhysicalPosition position) override;
    Result<void> set_inner_size(PhysicalSize size) override;
    Result<void> maximize() override;
    Result<void> set_fullscreen(bool fullscreen) override;
    Result<void> show() override;
    void add_event_handler(std::function<void(const WindowEvent&)> handler) override {
        m_handlers.push_back(std::move(handler));
    }

private:
    Win32WebWindow(const WindowOptions& options, std::function<void()> on_destroyed);

    static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept;
    LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
    WebViewHooks hooks(const Environment& environment);
    // The keys, full screen, downloads and permissions (window_view_hooks.cpp).
    void add_view_hooks(WebViewHooks& hooks, const Environment& environment);
    void serve(const AppConfig& config, WebRequest request, std::function<void(WebResponse)> respond);
    void serve_bridge(WebRequest request, const std::function<void(WebResponse)>& respond);
    void load_app_local(const std::string& path);
    void emit(const WindowEvent& event);
    void report_placement();
    UINT dpi() const;
    RECT outer_for_client(LONG width, LONG height) const;

    std::string m_label;
    LogicalSize m_min_inner_size;
    NavigationRules m_navigation;
    PageBridgeSetup m_bridge;
    std::function<std::string()> m_recovery_page;
    std::function<void()> m_on_destroyed;
    std::function<void()> m_session_ending;
    HWND m_window = nullptr;  // ours until WM_NCDESTROY
    UniqueGdiObject m_background;  // the brush of the window's own background
    std::unique_ptr<ViewControls> m_controls;
    std::unique_ptr<DownloadSaver> m_downloads;
    std::unique_ptr<WebView> m_view;
    std::vector<std::function<void(const WindowEvent&)>> m_handlers;
    std::optional<PhysicalPosition> m_position;  // as reported last
    std::optional<PhysicalSize> m_size;
    // Placement kept while full-screen, to go back to.
    struct Windowed {
        LONG_PTR style;
        WINDOWPLACEMENT placement;
    };
    std::optional<Windowed> m_windowed;
};

}  // namespace quorvel::win32
