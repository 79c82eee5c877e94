/*
 * Carries out, one function per flag, the start-up steps that startup_variant can add: building
 * the configuration on a large-stack thread, making the web context, styling the window, and
 * attaching policy handlers, bridge scripts and a content filter to a view. navigation_hosts feeds
 * both on_decide_policy and the filter's rules, so both judge navigation against one host list.
 * The filter path is asynchronous: a heap FilterJob carries the manager, store and rules through
 * the store's load and, if needed, save callbacks, and install_filter ends it. Its filter is
 * attached only when those callbacks run on the main loop, which may be after the view has started
 * loading.
 */
#include "variant_steps.h"

#include <span>
#include <string>

#include "bridge/page_bridge.h"
#include "bridge/page_scripts.h"
#include "bridge/top_frame_rules.h"
#include "shell/thread_with_stack.h"

namespace quorvel {
// PNG bytes decoded by set_window_icon.
extern const std::span<const std::uint8_t> k_window_icon_png;
}

namespace quorvel::bench {
namespace {

// The build's cloud host and the app-local origin; decide_navigation and top_frame_block_rules
// both receive this list.
NavigationHosts navigation_hosts() {
    return {std::string(k_build_settings.cloud_host), "quorvel://localhost"};
}

// Connected with g_signal_connect_after on "realize", because the widget has a GdkWindow to paint
// only once it is realized.
void paint_native_background(GtkWidget* widget, gpointer) noexcept {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gdk_window_set_background_rgba(gtk_widget_get_window(widget), &k_background);
    G_GNUC_END_IGNORE_DEPRECATIONS
}

// New-window requests are refused outright, and navigations that decide_navigation allows are
// used; anything else returns FALSE, which leaves the decision to later handlers or WebKit's
// default.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer) noexcept {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (uri == nullptr || decide_navigation(uri, navigation_hosts()) != NavigationOutcome::allow) return FALSE;
    webkit_policy_decision_use(decision);
    return TRUE;
}

// Returning null from "create" means no new view is made for the request.
GtkWidget* refuse_new_view(WebKitWebView*, WebKitNavigationAction*, gpointer) noexcept { return nullptr; }

// A null world injects into the page's own world, a name into that isolated world; both run in the
// top frame at document start.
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

// Returns FALSE for every message, so this handler answers none.
gboolean drop_message(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*, gpointer) noexcept {
    return FALSE;
}

// Lives on the heap from add_content_filter until install_filter, holding one reference to the
// store.
struct FilterJob {
    WebKitUserContentManager* manager;
    WebKitUserContentFilterStore* store;
    std::string rules;
};

// Every path of the job ends here; a null filter is skipped, but the store reference and the job
// are still released.
void install_filter(FilterJob* job, WebKitUserContentFilter* filter) {
    if (filter != nullptr) {
        webkit_user_content_manager_add_filter(job->manager, filter);
        webkit_user_content_filter_unref(filter);
    }
    g_object_unref(job->store);
    delete job;
}

// A null result from the save leaves the view without the filter.
void on_filter_saved(GObject* store, GAsyncResult* result, gpointer data) noexcept {
    install_filter(static_cast<FilterJob*>(data), webkit_user_content_filter_store_save_finish(
                                                      WEBKIT_USER_CONTENT_FILTER_STORE(store), result, nullptr));
}

// A stored, already compiled filter is reused; only when none loads are the rules compiled and
// saved, and the job moves on to on_filter_saved.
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

}  // namespace

// 8u << 20 is 8,388,608 bytes of stack for the build.
std::optional<AppConfig> build_configuration() {
    std::optional<Result<AppConfig>> built;
    const auto ran = run_on_thread_with_stack(8u << 20, "quorvel-config",
                                              [&] { built.emplace(build_app_config(k_build_settings)); });
    // Empty if the thread did not run, the lambda left nothing, or the build returned a failure.
    if (!ran || !built || !*built) return std::nullopt;
    return std::move(**built);
}

// Either branch hands the caller one reference of its own; the default context is reffed so main
// can unref either kind alike.
WebKitWebContext* make_web_context(bool own_data_manager, bool sandbox) {
    WebKitWebContext* context = nullptr;
    // Both directories are named by k_identifier under the user's data and cache directories.
    if (own_data_manager) {
        gchar* data_dir = g_build_filename(g_get_user_data_dir(), k_identifier, nullptr);
        gchar* cache_dir = g_build_filename(g_get_user_cache_dir(), k_identifier, nullptr);
        auto* data = WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory",
                                                              data_dir, "base-cache-directory", cache_dir, nullptr));
        g_free(data_dir);
        g_free(cache_dir);
        context = webkit_web_context_new_with_website_data_manager(data);
        g_object_unref(data);
    } else {
        context = WEBKIT_WEB_CONTEXT(g_object_ref(webkit_web_context_get_default()));
    }
    // Set on the returned context before any view made from it loads a page.
    if (sandbox) webkit_web_context_set_sandbox_enabled(context, TRUE);
    return context;
}

// Two layers: the native window background once realized, and a CSS rule at application priority
// whose colour has the same 15, 23, 20 components as k_background.
void set_window_background(GtkWidget* window) {
    g_signal_connect_after(window, "realize", G_CALLBACK(paint_native_background), nullptr);
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, "window { background-color: rgba(15,23,20,1.000); }", -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(provider);
}

// The icon is set only when writing and closing both succeed and a pixbuf exists; close runs even
// after a failed write, so the loader is always finished before it is released.
void set_window_icon(GtkWidget* window) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    const bool written = gdk_pixbuf_loader_write(loader, k_window_icon_png.data(), k_window_icon_png.size(), nullptr);
    if (gdk_pixbuf_loader_close(loader, nullptr) && written) {
        if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_icon(GTK_WINDOW(window), pixbuf);
    }
    g_object_unref(loader);
}

void set_min_size(GtkWidget* window) {
    // Value-initialized, so only the two minimums are set; GDK_HINT_MIN_SIZE tells GTK to read
    // just those.
    GdkGeometry limits{};
    limits.min_width = 900;
    limits.min_height = 640;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &limits, GDK_HINT_MIN_SIZE);
}

void add_navigation_handlers(WebKitWebView* view) {
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(view, "create", G_CALLBACK(refuse_new_view), nullptr);
}

// The isolated-world script comes first, then the configuration's scripts, or the default bridge
// scripts when there is no configuration.
void add_page_bridge(WebKitUserContentManager* manager, const std::optional<AppConfig>& config) {
    add_script(manager, isolated_world_script(make_bridge_key()), "quorvel-bridge");
    const auto scripts = config ? config->bridge_scripts : bridge_page_scripts();
    for (const PageScript& script : scripts) add_script(manager, script.source, nullptr);
    // Registered in the same "quorvel-bridge" world as the isolated script above, so that script
    // can post to "quorvel".
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, "quorvel", "quorvel-bridge");
    g_signal_connect(manager, "script-message-with-reply-received::quorvel", G_CALLBACK(drop_message), nullptr);
}

void add_content_filter(WebKitUserContentManager* manager) {
    // The compiled rules are kept under the user cache directory, in navigation-rules beneath
    // k_identifier.
    gchar* dir = g_build_filename(g_get_user_cache_dir(), k_identifier, "navigation-rules", nullptr);
    auto* job = new FilterJob{manager, webkit_user_content_filter_store_new(dir), top_frame_block_rules(navigation_hosts())};
    g_free(dir);
    webkit_user_content_filter_store_load(job->store, "top-frame-navigation", nullptr, on_filter_loaded, job);
}

}  // namespace quorvel::bench
