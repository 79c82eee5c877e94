/*
 * Turns on spell checking for a web context in those of the user's locale languages that the
 * engine keeps, falling back to k_fallback_spelling_language when none remains. The per-view
 * helper waits for the view's first finished load that is neither app-local nor an about: page,
 * then enables spelling once for the view's context.
 */
#include "platform/gtk/spelling.h"

#include <string>
#include <vector>

#include "platform/gtk/app_scheme.h"
#include "shell/spelling_languages.h"

namespace quorvel::gtk {
namespace {

void set_languages(WebKitWebContext* context, const std::vector<std::string>& languages) {
    std::vector<const gchar*> names;
    for (const std::string& language : languages) names.push_back(language.c_str());
    // The engine expects a null-terminated array; the pointers stay valid while languages lives.
    names.push_back(nullptr);
    webkit_web_context_set_spell_checking_languages(context, names.data());
}

bool any_language_loaded(WebKitWebContext* context) {
    const gchar* const* loaded = webkit_web_context_get_spell_checking_languages(context);
    // A null or empty list means no requested language had a dictionary.
    return loaded != nullptr && loaded[0] != nullptr;
}

}  // namespace

void enable_spelling(WebKitWebContext* context) {
    std::vector<std::string> locale_names;
    // GLib lists the locale names in the user's order of preference.
    for (const gchar* const* name = g_get_language_names(); *name != nullptr; ++name) locale_names.emplace_back(*name);
    webkit_web_context_set_spell_checking_enabled(context, TRUE);
    // The engine keeps only the languages it has a dictionary for.
    set_languages(context, spelling_languages(locale_names));
    if (!any_language_loaded(context)) set_languages(context, {std::string(k_fallback_spelling_language)});
}

namespace {

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) noexcept {
    if (event != WEBKIT_LOAD_FINISHED) return;
    const char* uri = webkit_web_view_get_uri(view);
    static const std::string app_local = std::string(k_app_scheme) + ":";
    // A load with no address, an app-local page or an about: page leaves the handler connected, so
    // it can wait for a later load.
    if (uri == nullptr || g_str_has_prefix(uri, app_local.c_str()) || g_str_has_prefix(uri, "about:")) return;
    // Disconnects itself so the check runs once per view. The context flag is tested because
    // several views may share one context.
    g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(on_load_changed), nullptr);
    WebKitWebContext* context = webkit_web_view_get_context(view);
    if (!webkit_web_context_get_spell_checking_enabled(context)) enable_spelling(context);
}

}  // namespace

void enable_spelling_after_the_start_page(WebKitWebView* view) {
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
}

}  // namespace quorvel::gtk
