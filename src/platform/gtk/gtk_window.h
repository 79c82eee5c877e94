#pragma once
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>

#include "shell/window.h"

namespace quorvel::gtk {

// A top-level GtkWindow holding one WebKitWebView.
class GtkWebWindow final : public Window {
public:
    // `on_destroyed` runs when the native window is gone (closed by the user or the program).
    static Result<std::unique_ptr<GtkWebWindow>> create(const WindowSpec& spec, WebKitWebContext* context,
                                                        bool developer_tools, std::function<void()> on_destroyed);
    ~GtkWebWindow() override;
    GtkWebWindow(const GtkWebWindow&) = delete;
    GtkWebWindow& operator=(const GtkWebWindow&) = delete;

    const std::string& label() const override { return m_label; }
    void unminimize() override;
    void focus() override;

private:
    GtkWebWindow(std::string label, NavigationHandler navigation, std::function<void()> on_destroyed)
        : m_label(std::move(label)), m_navigation(std::move(navigation)), m_on_destroyed(std::move(on_destroyed)) {}

    static void on_destroy(GtkWidget* widget, gpointer self) noexcept;
    static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer self) noexcept;

    std::string m_label;
    NavigationHandler m_navigation;
    std::function<void()> m_on_destroyed;
    GtkWidget* m_window = nullptr;  // owned by GTK until destroyed
    WebKitWebView* m_view = nullptr;
};

}  // namespace quorvel::gtk
