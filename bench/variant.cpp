// The baseline program plus any of the client's start-up steps, each named by a
// flag, so that `bench/startup --variant` can attribute the client's extra cost:
//   startup_variant --sandbox --data-manager     (or --all for every step)
// Each step does what the client's GTK backend does (src/platform/gtk, src/shell).
// --trace prints how long each step took in the UI process, once the window is shown;
// --show-before-load maps the window (and flushes) before the first load starts the web process.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "bridge/page_bridge.h"
#include "bridge/page_scripts.h"
#include "bridge/top_frame_rules.h"
#include "shell/app_config.h"
#include "shell/thread_with_stack.h"
#include "start_page_scheme.h"

namespace quorvel {
extern const std::span<const std::uint8_t> k_window_icon_png;
}

namespace {

constexpr const char* k_identifier = "com.larkspan.quorvel.cloud";
constexpr GdkRGBA k_background{15 / 255.0, 23 / 255.0, 20 / 255.0, 1.0};

struct Steps {
    bool sandbox = false, data_manager = false, app_name = false, config = false, window_background = false, icon = false,
         min_size = false, view_background = false, settings = false, navigation_handler = false,
         page_bridge = false, content_filter = false, show_before_load = false, trace = false;
};

bool parse(int argc, char** argv, Steps& steps) {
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

// The client builds its configuration on a thread with an 8 MiB stack.
std::optional<quorvel::AppConfig> build_configuration() {
    std::optional<quorvel::Result<quorvel::AppConfig>> built;
    const auto ran = quorvel::run_on_thread_with_stack(
        8u << 20, "quorvel-config", [&] { built.emplace(quorvel::build_app_config(quorvel::k_build_settings)); });
    if (!ran || !built || !*built) return std::nullopt;
    return std::move(**built);
}

gchar* program_dir(const char* base) { return g_build_filename(base, k_identifier, nullptr); }

WebKitWebContext* make_context(const Steps& steps) {
    WebKitWebContext* context = nullptr;
    if (steps.data_manager) {
        gchar* data_dir = program_dir(g_get_user_data_dir());
        gchar* cache_dir = program_dir(g_get_user_cache_dir());
        auto* data = WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory",
                                                              data_dir, "base-cache-directory", cache_dir, nullptr));
        g_free(data_dir);
        g_free(cache_dir);
        context = webkit_web_context_new_with_website_data_manager(data);
        g_object_unref(data);
    } else {
        context = WEBKIT_WEB_CONTEXT(g_object_ref(webkit_web_context_get_default()));
    }
    if (steps.sandbox) webkit_web_context_set_sandbox_enabled(context, TRUE);
    return context;
}

// The X window's own background, as soon as it exists, then the CSS one GTK paints.
void paint_native_background(GtkWidget* widget, gpointer) noexcept {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gdk_window_set_background_rgba(gtk_widget_get_window(widget), &k_background);
    G_GNUC_END_IGNORE_DEPRECATIONS
}

void set_window_background(GtkWidget* window) {
    g_signal_connect_after(window, "realize", G_CALLBACK(paint_native_background), nullptr);
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, "window { background-color: rgba(15,23,20,1.000); }", -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(provider);
}

void set_icon(GtkWidget* window) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    const bool written =
        gdk_pixbuf_loader_write(loader, quorvel::k_window_icon_png.data(), quorvel::k_window_icon_png.size(), nullptr);
    if (gdk_pixbuf_loader_close(loader, nullptr) && written) {
        if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_icon(GTK_WINDOW(window), pixbuf);
    }
    g_object_unref(loader);
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer) noexcept {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const quorvel::NavigationHosts hosts{std::string(quorvel::k_build_settings.cloud_host), "quorvel",
                                         "quorvel.localhost"};
    if (uri == nullptr || quorvel::decide_navigation(uri, hosts) != quorvel::NavigationOutcome::allow) return FALSE;
    webkit_policy_decision_use(decision);
    return TRUE;
}

GtkWidget* refuse_new_view(WebKitWebView*, WebKitNavigationAction*, gpointer) noexcept { return nullptr; }

void add_script(WebKitUserContentManager* manager, const std::string& source, const char* world) {
    WebKitUserScript* script =
        world == nullptr
            ? webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr)
            : webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
}

gboolean drop_message(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*, gpointer) noexcept {
    return FALSE;
}

void add_page_bridge(WebKitUserContentManager* manager, const std::optional<quorvel::AppConfig>& config) {
    add_script(manager, quorvel::isolated_world_script(quorvel::make_bridge_key()), "quorvel-bridge");
    const auto scripts = config ? config->bridge_scripts : quorvel::bridge_page_scripts();
    for (const quorvel::PageScript& script : scripts) add_script(manager, script.source, nullptr);
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, "quorvel", "quorvel-bridge");
    g_signal_connect(manager, "script-message-with-reply-received::quorvel", G_CALLBACK(drop_message), nullptr);
}

// Loads the compiled top-frame rules, compiling and storing them first when they are not there yet.
struct FilterJob {
    WebKitUserContentManager* manager;
    WebKitUserContentFilterStore* store;
    std::string rules;
};

void install_filter(FilterJob* job, WebKitUserContentFilter* filter) {
    if (filter != nullptr) {
        webkit_user_content_manager_add_filter(job->manager, filter);
        webkit_user_content_filter_unref(filter);
    }
    g_object_unref(job->store);
    delete job;
}

void on_filter_saved(GObject* store, GAsyncResult* result, gpointer data) noexcept {
    install_filter(static_cast<FilterJob*>(data), webkit_user_content_filter_store_save_finish(
                                                      WEBKIT_USER_CONTENT_FILTER_STORE(store), result, nullptr));
}

void on_filter_loaded(GObject* store, GAsyncResult* result, gpointer data) noexcept {
    auto* job = static_cast<FilterJob*>(data);
    if (WebKitUserContentFilter* filter =
            webkit_user_content_filter_store_load_finish(WEBKIT_USER_CONTENT_FILTER_STORE(store), result, nullptr)) {
        install_filter(job, filter);
        return;
    }
    GBytes* source = g_bytes_new(job->rules.data(), job->rules.size());
    webkit_user_content_filter_store_save(job->store, "top-frame-navigation", source, nullptr, on_filter_saved, job);
    g_bytes_unref(source);
}

void add_content_filter(WebKitUserContentManager* manager) {
    gchar* dir = g_build_filename(g_get_user_cache_dir(), k_identifier, "navigation-rules", nullptr);
    const quorvel::NavigationHosts hosts{std::string(quorvel::k_build_settings.cloud_host), "quorvel",
                                         "quorvel.localhost"};
    auto* job = new FilterJob{manager, webkit_user_content_filter_store_new(dir), quorvel::top_frame_block_rules(hosts)};
    g_free(dir);
    webkit_user_content_filter_store_load(job->store, "top-frame-navigation", nullptr, on_filter_loaded, job);
}

GtkWidget* make_view(WebKitWebContext* context, const Steps& steps, const std::optional<quorvel::AppConfig>& config) {
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                              manager, steps.settings ? "settings" : nullptr, settings, nullptr));
    g_object_unref(settings);
    if (steps.view_background) webkit_web_view_set_background_color(view, &k_background);
    if (steps.navigation_handler) {
        g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
        g_signal_connect(view, "create", G_CALLBACK(refuse_new_view), nullptr);
    }
    if (steps.content_filter) add_content_filter(manager);
    if (steps.page_bridge) add_page_bridge(manager, config);
    g_object_unref(manager);
    return GTK_WIDGET(view);
}

}  // namespace

int main(int argc, char** argv) {
    Trace trace;
    Steps steps;
    if (!parse(argc, argv, steps)) return 2;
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
    WebKitWebContext* context = make_context(steps);
    quorvel::bench::register_start_page_scheme(context);
    trace.step("web_context");

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Quorvel Cloud");
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 860);
    if (steps.min_size) {
        GdkGeometry limits{};
        limits.min_width = 900;
        limits.min_height = 640;
        gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &limits, GDK_HINT_MIN_SIZE);
    }
    trace.step("window");
    if (steps.window_background) set_window_background(window);
    trace.step("window_background");
    if (steps.icon) set_icon(window);
    trace.step("icon");
    GtkWidget* view = make_view(context, steps, config);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    trace.step("web_view");
    if (steps.show_before_load) {
        gtk_widget_show_all(window);
        gdk_display_flush(gtk_widget_get_display(window));  // mapped now, not after the load has started
        trace.step("show_all");
    }
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), quorvel::bench::k_start_page_address);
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
