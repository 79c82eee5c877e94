#include "platform/gtk/navigation_guard.h"

namespace quorvel::gtk {
namespace {

// The engine's (unnamed) policy error for a load that content-blocker rules stopped.
constexpr int k_blocked_by_content_blocker = 104;

std::string rules_id(const std::string& rules) {
    const GCharPtr digest(g_compute_checksum_for_string(G_CHECKSUM_SHA256, rules.c_str(), -1));
    return "top-frame-navigation-" + std::string(digest.get(), 16);
}

bool is_cancelled(GError* error) { return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED); }

}  // namespace

NavigationGuard::NavigationGuard(WebKitWebView* view, NavigationRules rules, const std::string& rules_store_dir)
    : m_view(view),
      m_rules(std::move(rules)),
      m_store(webkit_user_content_filter_store_new(rules_store_dir.c_str())),
      m_cancellable(g_cancellable_new()),
      m_rules_id(rules_id(m_rules.top_frame_rules)) {
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), this);
    g_signal_connect(view, "create", G_CALLBACK(on_create), this);
    // Compiled rules are kept between runs under a name derived from their text.
    webkit_user_content_filter_store_load(m_store.get(), m_rules_id.c_str(), m_cancellable.get(), on_rules_loaded, this);
}

NavigationGuard::~NavigationGuard() {
    g_cancellable_cancel(m_cancellable.get());
    g_signal_handlers_disconnect_by_data(m_view, this);
}

void NavigationGuard::on_rules_loaded(GObject* store, GAsyncResult* result, gpointer data) noexcept {
    GError* error = nullptr;
    WebKitUserContentFilter* filter =
        webkit_user_content_filter_store_load_finish(WEBKIT_USER_CONTENT_FILTER_STORE(store), result, &error);
    if (filter != nullptr) {
        static_cast<NavigationGuard*>(data)->install(filter);
        return;
    }
    const bool cancelled = is_cancelled(error);
    g_error_free(error);
    if (cancelled) return;
    auto* self = static_cast<NavigationGuard*>(data);
    GBytes* source = g_bytes_new(self->m_rules.top_frame_rules.data(), self->m_rules.top_frame_rules.size());
    webkit_user_content_filter_store_save(self->m_store.get(), self->m_rules_id.c_str(), source,
                                          self->m_cancellable.get(), on_rules_compiled, self);
    g_bytes_unref(source);
}

void NavigationGuard::on_rules_compiled(GObject* store, GAsyncResult* result, gpointer data) noexcept {
    GError* error = nullptr;
    WebKitUserContentFilter* filter =
        webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(store), result, &error);
    if (filter != nullptr) {
        static_cast<NavigationGuard*>(data)->install(filter);
        return;
    }
    // Without the rules every refused address is refused in the hook, frames included, and
    // handed off only on a user's gesture: the safe side.
    if (!is_cancelled(error)) g_warning("navigation rules failed to compile: %s", error->message);
    g_error_free(error);
}

void NavigationGuard::install(WebKitUserContentFilter* filter) {
    webkit_user_content_manager_add_filter(webkit_web_view_get_user_content_manager(m_view), filter);
    webkit_user_content_filter_unref(filter);
    m_rules_installed = true;
}

gboolean NavigationGuard::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                           gpointer data) noexcept {
    auto* self = static_cast<NavigationGuard*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;

    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (uri == nullptr || url_scheme(uri).empty()) return FALSE;

    const std::string target = uri;
    switch (self->m_rules.decide(target)) {
        case NavigationOutcome::allow:
            webkit_policy_decision_use(decision);
            return TRUE;
        case NavigationOutcome::refuse:
            webkit_policy_decision_ignore(decision);
            return TRUE;
        case NavigationOutcome::refuse_hand_off:
            break;
    }
    if (self->m_rules_installed) {
        // The rules stop the load in the top frame alone, and the failed load hands the address
        // off; in a frame inside the page it goes on as that page wants, and is never handed off.
        if (webkit_navigation_action_is_redirect(action)) self->m_refused_redirect = target;
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    // Until the rules are in, a frame cannot be told from the top: refuse everywhere, and hand
    // off only what the user asked for with a click or a key.
    webkit_policy_decision_ignore(decision);
    if (webkit_navigation_action_is_user_gesture(action)) self->m_rules.hand_off(target);
    return TRUE;
}

void NavigationGuard::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) noexcept {
    if (event == WEBKIT_LOAD_STARTED) static_cast<NavigationGuard*>(data)->m_refused_redirect.clear();
}

gboolean NavigationGuard::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                         gpointer data) noexcept {
    if (error == nullptr || error->domain != WEBKIT_POLICY_ERROR || error->code != k_blocked_by_content_blocker) {
        return FALSE;
    }
    auto* self = static_cast<NavigationGuard*>(data);
    // The failing address is the one the load started with; for a blocked redirect
    // step the refused address is the redirect target seen by the hook.
    std::string target = uri != nullptr ? uri : "";
    if (self->m_rules.decide(target) != NavigationOutcome::refuse_hand_off) target = self->m_refused_redirect;
    self->m_refused_redirect.clear();
    if (!target.empty()) self->m_rules.hand_off(target);
    return TRUE;  // the window keeps its page, with no error page
}

GtkWidget* NavigationGuard::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) noexcept { return nullptr; }

}  // namespace quorvel::gtk
