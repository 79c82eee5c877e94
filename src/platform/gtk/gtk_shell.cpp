/*
 * Runs the application's windows on the GTK main loop around one shared WebKit web context. build
 * must come first: it trims the environment, opens the display and prepares the context with its
 * schemes and download handling. create_window then adds owned GtkWebWindows to m_windows, and run
 * drives gtk_main until the last window is destroyed or quit is called. Work from elsewhere
 * reaches the loop through post_to_main, and a termination signal closes every window, or, before
 * the loop started, makes run return at once.
 */
#include "platform/gtk/gtk_shell.h"

#include <gtk/gtk.h>

#include <algorithm>

#include "platform/gtk/app_scheme.h"
#include "platform/gtk/download_saver.h"
#include "platform/gtk/spelling.h"

namespace quorvel::gtk {
namespace {

// Variables through which the environment could open an inspector or turn the
// web process sandbox off; a release build ignores them.
constexpr const char* k_debug_environment[] = {
    "WEBKIT_INSPECTOR_SERVER",
    "WEBKIT_INSPECTOR_HTTP_SERVER",
    "WEBKIT_INSPECTOR_PIPE",
    "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS",
};

// Website data and cache go to folders named after the identifier under the XDG data and cache
// directories, so each app identifier keeps its own storage.
GObjectPtr<WebKitWebContext> make_web_context(const std::string& identifier) {
    const GCharPtr data_dir(g_build_filename(g_get_user_data_dir(), identifier.c_str(), nullptr));
    const GCharPtr cache_dir(g_build_filename(g_get_user_cache_dir(), identifier.c_str(), nullptr));
    const GObjectPtr<WebKitWebsiteDataManager> data(WEBKIT_WEBSITE_DATA_MANAGER(
        g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data_dir.get(), "base-cache-directory",
                     cache_dir.get(), nullptr)));
    GObjectPtr<WebKitWebContext> context(webkit_web_context_new_with_website_data_manager(data.get()));
    webkit_web_context_set_sandbox_enabled(context.get(), TRUE);
    return context;
}

// Boxes the function on the heap so GLib can carry it as a single pointer.
struct PostedWork {
    std::function<void()> work;
};

// Runs once: G_SOURCE_REMOVE drops the idle source, after which GLib calls free_posted on the box.
gboolean run_posted(gpointer data) noexcept {
    static_cast<PostedWork*>(data)->work();
    return G_SOURCE_REMOVE;
}

void free_posted(gpointer data) noexcept { delete static_cast<PostedWork*>(data); }

}  // namespace

GtkShell::GtkShell(Desktop& desktop) : m_desktop(desktop) {}

Result<void> GtkShell::build(const AppConfig& config) {
    // Kept by pointer, so the config must outlive the shell; create_window reads developer_tools
    // through it.
    m_config = &config;
    if (!config.developer_tools) {
        // Removed before any web context exists, so processes it starts later inherit an
        // environment without them.
        for (const char* name : k_debug_environment) g_unsetenv(name);
    }
    g_set_prgname(config.identifier.c_str());
    g_set_application_name(config.product_name.c_str());
    // gtk_init_check reports a missing display instead of aborting the process.
    if (!gtk_init_check(nullptr, nullptr)) return fail(ErrorKind::platform, "cannot open the display");
    m_context = make_web_context(config.identifier);
    // The start page's probe and then the app go to the cloud: its name is looked up meanwhile.
    webkit_web_context_prefetch_dns(m_context.get(), config.cloud_host.c_str());
    // A cache subfolder of the same identifier, handed to every window's NavigationGuard.
    m_rules_store_dir = GCharPtr(g_build_filename(g_get_user_cache_dir(), config.identifier.c_str(), "navigation-rules", nullptr)).get();
    register_app_scheme(m_context.get(), config);
    // The bridge scheme resolves a request's view to its window through this lookup; it scans
    // m_windows as it is at call time, so windows created later are found, and a view no window
    // owns gives nullptr.
    m_find_by_view = [this](WebKitWebView* view) -> GtkWebWindow* {
        for (const auto& window : m_windows) {
            if (window->view() == view) return window.get();
        }
        return nullptr;
    };
    register_bridge_scheme(m_context.get(), &m_find_by_view);
    save_downloads(m_context.get(), m_desktop);
    return {};
}

Result<Window*> GtkShell::create_window(const WindowOptions& options) {
    const GtkWebWindow::Environment environment{m_context.get(), m_config->developer_tools, m_rules_store_dir};
    // The callback captures the label, not the window, since the window does not exist yet when
    // the callback is made.
    auto window = GtkWebWindow::create(options, environment, [this, label = options.label] {
        window_destroyed(find_window(label));
    });
    if (!window) return Unexpected<Error>(window.error());
    // Ownership moves into m_windows; `created` stays valid because the vector moves only the
    // unique_ptrs, not the windows.
    m_windows.push_back(std::move(*window));
    GtkWebWindow& created = *m_windows.back();
    enable_spelling_after_the_start_page(created.view());
    if (options.on_created) options.on_created(created);
    (void)created.show();  // visible from creation, whatever a saved state says
    return &created;
}

Window* GtkShell::find_window(std::string_view label) {
    const auto found = std::find_if(m_windows.begin(), m_windows.end(),
                                    [&](const auto& window) { return window->label() == label; });
    return found == m_windows.end() ? nullptr : found->get();
}

void GtkShell::window_destroyed(const Window* window) {
    // Removal is by pointer; once the last window is gone the main loop ends and run returns.
    std::erase_if(m_windows, [&](const auto& candidate) { return candidate.get() == window; });
    if (m_windows.empty()) gtk_main_quit();
}

void GtkShell::close_everything() {
    // With no loop running there is nothing to quit, so the request is remembered and run returns
    // at once.
    if (gtk_main_level() == 0) {
        m_closing = true;
    } else if (m_windows.empty()) {
        gtk_main_quit();
    } else {
        // Each window takes its normal close path; the loop ends when window_destroyed removes the
        // last one.
        for (const auto& window : m_windows) window->close();
    }
}

Result<void> GtkShell::run(std::function<Result<void>()> on_ready) {
    if (m_closing) return {};
    // on_ready runs inside the loop as posted work, so it can already create windows; a failure is
    // stored and ends the loop.
    post_to_main([this, on_ready = std::move(on_ready)] {
        if (auto ready = on_ready(); !ready) {
            m_setup_error = ready.error();
            gtk_main_quit();
        }
    });
    gtk_main();
    // Windows still open when the loop ends are destroyed here, before run returns.
    m_windows.clear();
    if (m_setup_error) return Unexpected<Error>(*m_setup_error);
    return {};
}

void GtkShell::quit() { gtk_main_quit(); }

void GtkShell::deliver_to_page(std::string_view window_label, std::string_view document, std::string detail) {
    // Every window with that label gets the message; when none matches nothing happens.
    for (const auto& window : m_windows) {
        if (window->label() == window_label) window->deliver_to_page(document, detail);
    }
}

std::string GtkShell::app_local_origin() const { return std::string(k_app_scheme) + "://" + k_app_host; }

void GtkShell::post_to_main(std::function<void()> work) {
    // g_idle_add_full may be called from any thread; the work then runs on the main loop, and
    // free_posted deletes the box once the source is removed.
    g_idle_add_full(G_PRIORITY_HIGH_IDLE, run_posted, new PostedWork{std::move(work)}, free_posted);
}

}  // namespace quorvel::gtk
