// The baseline program plus any of the client's start-up steps, each named by a
// flag, so that `bench/startup --variant` can attribute the client's extra cost:
//   startup_variant --sandbox --data-manager     (or --all for every step)
// Each step does what the client's GTK backend does (variant_steps.cpp).
// --trace prints how long each step took in the UI process, once the window is shown;
// --show-before-load maps the window (and flushes) before the first load starts the web process.
// An address (http:// or https://) as an argument is loaded instead of the start page: with
// --sandbox, the bare engine as sandboxed as the client, a reference of bench/cloud-start.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "start_page_scheme.h"
#include "variant_steps.h"

namespace {

using namespace quorvel::bench;

struct Steps {
    bool sandbox = false, data_manager = false, app_name = false, config = false, window_background = false, icon = false,
         min_size = false, view_background = false, settings = false, navigation_handler = false,
         page_bridge = false, content_filter = false, show_before_load = false, trace = false;
};

bool parse(int argc, char** argv, Steps& steps, const char*& address) {
    struct Flag {
        const char* name;
        bool Steps::*member;
    };
    static constexpr Flag k_steps[] = {
        {"--sandbox", &Steps::sandbox},
        {"--data-manager", &Steps::data_manager},
        {"--app-name", &Steps::app_name},
        {"--config", &Steps::config},
        {"--window-background", &Steps::window_background},
        {"--icon", &Steps::icon},
        {"--min-size", &Steps::min_size},
        {"--view-background", &Steps::view_background},
        {"--settings", &Steps::settings},
        {"--navigation-handler", &Steps::navigation_handler},
        {"--page-bridge", &Steps::page_bridge},
        {"--content-filter", &Steps::content_filter},
    };
    // Not one of the client's steps (--all leaves it out): an ordering to try.
    static constexpr Flag k_options[] = {{"--show-before-load", &Steps::show_before_load}};
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.starts_with("http://") || arg.starts_with("https://")) {
            address = argv[i];
            continue;
        }
        bool known = arg == "--trace" || arg == "--all";
        steps.trace = steps.trace || arg == "--trace";
        for (const Flag& flag : k_steps) {
            if (arg == flag.name || arg == "--all") {
                steps.*flag.member = true;
                known = true;
            }
        }
        for (const Flag& flag : k_options) {
            if (arg == flag.name) {
                steps.*flag.member = true;
                known = true;
            }
        }
        if (!known) {
            std::fprintf(stderr, "unknown step %s\n", argv[i]);
            return false;
        }
    }
    return true;
}

// Durations of the UI process's start-up steps, printed with --trace.
class Trace {
public:
    void step(const char* name) {
        const gint64 now = g_get_monotonic_time();
        m_lines += std::string(name) + " " + std::to_string(static_cast<double>(now - m_last) / 1000.0) + " ms\n";
        m_last = now;
    }
    void print() const { std::fputs(m_lines.c_str(), stderr); }

private:
    gint64 m_last = g_get_monotonic_time();
    std::string m_lines;
};

GtkWidget* make_view(WebKitWebContext* context, const Steps& steps, const std::optional<quorvel::AppConfig>& config) {
    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    WebKitWebView* view = nullptr;
    if (steps.settings) {
        WebKitSettings* settings = webkit_settings_new();
        webkit_settings_set_enable_developer_extras(settings, FALSE);
        view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                            manager, "settings", settings, nullptr));
        g_object_unref(settings);
    } else {
        view = WEBKIT_WEB_VIEW(
            g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", manager, nullptr));
    }
    if (steps.view_background) webkit_web_view_set_background_color(view, &k_background);
    if (steps.navigation_handler) add_navigation_handlers(view);
    if (steps.content_filter) add_content_filter(manager);
    if (steps.page_bridge) add_page_bridge(manager, config);
    g_object_unref(manager);
    return GTK_WIDGET(view);
}

}  // namespace

int main(int argc, char** argv) {
    Trace trace;
    Steps steps;
    const char* address = k_start_page_address;
    if (!parse(argc, argv, steps, address)) return 2;
    std::optional<quorvel::AppConfig> config;
    if (steps.config && !(config = build_configuration())) return 1;
    trace.step("config");
    if (steps.app_name) {
        g_set_prgname(k_identifier);
        g_set_application_name("Quorvel Cloud");
    }
    int no_args = 1;
    gtk_init(&no_args, &argv);
    trace.step("gtk_init");
    WebKitWebContext* context = make_web_context(steps.data_manager, steps.sandbox);
    register_start_page_scheme(context);
    trace.step("web_context");

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Quorvel Cloud");
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 860);
    if (steps.min_size) set_min_size(window);
    if (steps.window_background) set_window_background(window);
    if (steps.icon) set_window_icon(window);
    trace.step("window");
    GtkWidget* view = make_view(context, steps, config);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    trace.step("web_view");
    if (steps.show_before_load) {
        gtk_widget_show_all(window);
        gdk_display_flush(gtk_widget_get_display(window));  // mapped now, not once the load has started
        trace.step("show_all");
    }
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), address);
    trace.step("load_uri");
    if (!steps.show_before_load) {
        gtk_widget_show_all(window);
        trace.step("show_all");
    }
    if (steps.trace) trace.print();
    gtk_main();
    g_object_unref(context);
    return 0;
}
