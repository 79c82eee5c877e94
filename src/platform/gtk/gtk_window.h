#pragma once
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>

#include "platform/gtk/navigation_guard.h"
#include "platform/gtk/page_bridge_host.h"
#include "shell/window.h"

namespace quorvel::gtk {

// A top-level GtkWindow holding one WebKitWebView.
class GtkWebWindow final : public Window {
public:
    // `on_destroyed` runs when the native window is gone (closed by the user or the program).
    struct Environment {
        WebKitWebContext* context;
        bool developer_tools;
        std::string rules_store_dir;  // where compiled navigation rules are kept
    };
    static Result<std::unique_ptr<GtkWebWindow>> create(const WindowSpec& spec, const Environment& environment,
                                                        std::function<void()> on_destroyed);
    ~GtkWebWindow() override;
    GtkWebWindow(const GtkWebWindow&) = delete;
    GtkWebWindow& operator=(const GtkWebWindow&) = delete;

    const std::string& label() const override { return m_label; }
    void unminimize() override;
    void focus() override;

private:
    GtkWebWindow(std::string label, std::function<void()> on_destroyed)
        : m_label(std::move(label)), m_on_destroyed(std::move(on_destroyed)) {}

    static void on_destroy(GtkWidget* widget, gpointer self) noexcept;

    std::string m_label;
    std::function<void()> m_on_destroyed;
    GtkWidget* m_window = nullptr;  // owned by GTK until destroyed
    WebKitWebView* m_view = nullptr;
    std::unique_ptr<NavigationGuard> m_navigation;
    std::unique_ptr<PageBridgeHost> m_bridge;
};

}  // namespace quorvel::gtk
