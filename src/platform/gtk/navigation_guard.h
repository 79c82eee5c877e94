#pragma once
#include <webkit2/webkit2.h>

#include <string>

#include "platform/gtk/gobject_ptr.h"
#include "shell/window.h"

namespace quorvel::gtk {

// Keeps a web view's top-level document where the navigation rules allow.
//
// The engine's navigation hook also sees navigations inside frames and cannot tell
// them apart. So refusals that are plainly top-level-safe (nothing to hand off) are
// made in the hook; refused http, https and mailto addresses pass the hook and are
// stopped for the top frame alone by content-blocker rules, before any request
// leaves: redirect steps and form posts included, while frames inside the page load
// as their page wants. The blocked address is then handed to the system, so nothing
// a frame navigates to ever is.
class NavigationGuard {
public:
    NavigationGuard(WebKitWebView* view, NavigationRules rules, const std::string& rules_store_dir);
    ~NavigationGuard();
    NavigationGuard(const NavigationGuard&) = delete;
    NavigationGuard& operator=(const NavigationGuard&) = delete;

private:
    static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer self) noexcept;
    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) noexcept;
    static gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent event, gchar* uri, GError* error,
                                   gpointer self) noexcept;
    static GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer self) noexcept;
    static void on_rules_loaded(GObject* store, GAsyncResult* result, gpointer self) noexcept;
    static void on_rules_compiled(GObject* store, GAsyncResult* result, gpointer self) noexcept;
    void install(WebKitUserContentFilter* filter);

    WebKitWebView* m_view;
    NavigationRules m_rules;
    GObjectPtr<WebKitUserContentFilterStore> m_store;
    GObjectPtr<GCancellable> m_cancellable;
    std::string m_rules_id;
    bool m_rules_installed = false;
    std::string m_refused_redirect;  // of the top-level load under way
};

}  // namespace quorvel::gtk
