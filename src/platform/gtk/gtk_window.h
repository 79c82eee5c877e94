/*
 * Declares GtkWebWindow, the GTK implementation of Window. It is made only through create, owns
 * its helpers, and refers to its widget and view through raw pointers that become null once GTK
 * destroys the widget. Copying is deleted because GTK signal handlers hold the object's address.
 */
#pragma once
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>

#include "platform/gtk/navigation_guard.h"
#include "platform/gtk/page_bridge_host.h"
#include "platform/gtk/view_controls.h"
#include "platform/gtk/window_events.h"
#include "shell/window.h"

namespace quorvel::gtk {

// A top-level GtkWindow holding one WebKitWebView.
class GtkWebWindow final : public Window {
public:
    // `on_destroyed` runs when the native window is gone (closed by the user or the program).
    struct Environment {
        // Borrowed: the shell owns the context and outlives its windows.
        WebKitWebContext* context;
        bool developer_tools;
        std::string rules_store_dir;  // where compiled navigation rules are kept
    };
    // The window is created hidden: show() puts it on the screen.
    static Result<std::unique_ptr<GtkWebWindow>> create(const WindowOptions& options, const Environment& environment,
                                                        std::function<void()> on_destroyed);
    ~GtkWebWindow() override;
    GtkWebWindow(const GtkWebWindow&) = delete;
    GtkWebWindow& operator=(const GtkWebWindow&) = delete;

    const std::string& label() const override { return m_label; }
    // Null once the native window is destroyed; the shell's view lookup compares against it.
    WebKitWebView* view() const { return m_view; }
    // Both request calls return false once the bridge has been dropped.
    bool admits_request(std::string_view url, const std::map<std::string, std::string>& headers) const;
    bool receive_request(std::string_view url, std::map<std::string, std::string> headers, std::string body,
                         std::function<void(std::string)> answer);
    void deliver_to_page(std::string_view document, const std::string& detail);
    void unminimize() override;
    void focus() override;
    void focus_for_launch(std::string_view activation_token) override;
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
    void add_event_handler(std::function<void(const WindowEvent&)> handler) override;

private:
    // Private: only create builds a window, and it sets the widget and view right after.
    GtkWebWindow(std::string label, std::function<void()> on_destroyed)
        : m_label(std::move(label)), m_on_destroyed(std::move(on_destroyed)) {}

    // Static, as GTK callbacks take a plain function; the window object arrives as the user data
    // pointer.
    static void on_destroy(GtkWidget* widget, gpointer self) noexcept;
    static void on_content_ended(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self) noexcept;
    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) noexcept;
    void load_app_local(const std::string& path);

    std::string m_label;
    // Moved out and run by on_destroy, so it runs at most once.
    std::function<void()> m_on_destroyed;
    std::function<std::string()> m_recovery_page;  // WindowOptions::on_content_ended
    std::function<void()> m_on_first_page_shown;   // WindowOptions::on_first_page_shown, until it ran
    GtkWidget* m_window = nullptr;  // owned by GTK until destroyed
    WebKitWebView* m_view = nullptr;
    // Released in reverse of creation order, m_controls first, both in the destructor and in
    // on_destroy.
    std::unique_ptr<NavigationGuard> m_navigation;
    std::unique_ptr<PageBridgeHost> m_bridge;
    std::unique_ptr<WindowEvents> m_events;
    std::unique_ptr<ViewControls> m_controls;
};

}  // namespace quorvel::gtk
