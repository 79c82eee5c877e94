#include "platform/gtk/spelling.h"

#include <string>
#include <vector>

#include "shell/spelling_languages.h"

namespace quorvel::gtk {
namespace {

void set_languages(WebKitWebContext* context, const std::vector<std::string>& languages) {
    std::vector<const gchar*> names;
    for (const std::string& language : languages) names.push_back(language.c_str());
    names.push_back(nullptr);
    webkit_web_context_set_spell_checking_languages(context, names.data());
}

bool any_language_loaded(WebKitWebContext* context) {
    const gchar* const* loaded = webkit_web_context_get_spell_checking_languages(context);
    return loaded != nullptr && loaded[0] != nullptr;
}

}  // namespace

void enable_spelling(WebKitWebContext* context) {
    std::vector<std::string> locale_names;
    for (const gchar* const* name = g_get_language_names(); *name != nullptr; ++name) locale_names.emplace_back(*name);
    webkit_web_context_set_spell_checking_enabled(context, TRUE);
    // The engine keeps only the languages it has a dictionary for.
    set_languages(context, spelling_languages(locale_names));
    if (!any_language_loaded(context)) set_languages(context, {std::string(k_fallback_spelling_language)});
}

void enable_spelling_when_idle(WebKitWebContext* context) {
    g_idle_add_full(
        G_PRIORITY_LOW,
        [](gpointer data) noexcept -> gboolean {
            enable_spelling(WEBKIT_WEB_CONTEXT(data));
            return G_SOURCE_REMOVE;
        },
        g_object_ref(context), g_object_unref);
}

}  // namespace quorvel::gtk
