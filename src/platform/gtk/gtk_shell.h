/*
 * Declares the GTK WindowShell, which owns the WebKit context and every window and turns
 * termination signals into close_everything.
 */
#pragma once
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <vector>

#include "platform/gtk/bridge_scheme.h"
#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/gtk_window.h"
#include "platform/gtk/termination_signals.h"
#include "shell/app_config.h"
#include "shell/desktop.h"

namespace quorvel::gtk {

class GtkShell final : public WindowShell {
public:
    explicit GtkShell(Desktop& desktop);

    Result<void> build(const AppConfig& config) override;
    Result<Window*> create_window(const WindowOptions& options) override;
    Window* find_window(std::string_view label) override;
    Result<void> run(std::function<Result<void>()> on_ready) override;
    void quit() override;
    void post_to_main(std::function<void()> work) override;
    std::string app_local_origin() const override;
    void deliver_to_page(std::string_view window_label, std::string_view document, std::string detail) override;

private:
    // Runs from each window's destroy callback.
    void window_destroyed(const Window* window);
    // A termination signal: every window closes as if the user closed it, and the loop then ends.
    void close_everything();

    Desktop& m_desktop;
    const AppConfig* m_config = nullptr;
    // The bridge scheme keeps this member's address, so the shell must not move after build.
    FindWindowByView m_find_by_view;
    GObjectPtr<WebKitWebContext> m_context;
    std::string m_rules_store_dir;
    // Boxed so each window's address stays fixed for GTK signal data and the Window* handed to
    // callers.
    std::vector<std::unique_ptr<GtkWebWindow>> m_windows;
    // Set when on_ready fails; run returns it after the loop ends.
    std::optional<Error> m_setup_error;
    bool m_closing = false;  // asked to end before the loop ran
    // Declared last, so it is destroyed first, before any member close_everything touches.
    TerminationSignals m_signals{[this] { close_everything(); }};
};

}  // namespace quorvel::gtk
