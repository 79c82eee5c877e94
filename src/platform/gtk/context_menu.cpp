/*
 * Filters every context menu the engine is about to show in a view. A handler on the view's
 * "context-menu" signal removes items whose stock action is not in the allow list and keeps
 * Inspect Element only when developer tools are on. It then strips separators left leading,
 * trailing or doubled. The developer-tools choice rides in the signal's user data, packed into the
 * pointer, so nothing is allocated per view.
 */
#include "platform/gtk/context_menu.h"

#include <algorithm>
#include <array>

namespace quorvel::gtk {
namespace {

// Any stock action absent here, custom items included, is removed; separators are decided
// separately.
constexpr std::array k_kept = {
    WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS,
    WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND,
    WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING,
    WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING,
    WEBKIT_CONTEXT_MENU_ACTION_CUT,
    WEBKIT_CONTEXT_MENU_ACTION_COPY,
    WEBKIT_CONTEXT_MENU_ACTION_PASTE,
    WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL,
    WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD,
    WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD,
    WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK,  // goes to the Downloads folder, announced
    WEBKIT_CONTEXT_MENU_ACTION_GO_BACK,
    WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD,
    WEBKIT_CONTEXT_MENU_ACTION_RELOAD,
    WEBKIT_CONTEXT_MENU_ACTION_STOP,
};

bool is_kept(WebKitContextMenuItem* item, DeveloperTools tools) {
    // Every separator survives this pass; tidy_separators then drops those left without items on
    // both sides.
    if (webkit_context_menu_item_is_separator(item)) return true;
    const WebKitContextMenuAction action = webkit_context_menu_item_get_stock_action(item);
    if (action == WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT) return tools == DeveloperTools::on;
    return std::find(k_kept.begin(), k_kept.end(), action) != k_kept.end();
}

// Separators only between kept groups: none first, last or twice in a row.
void tidy_separators(WebKitContextMenu* menu) {
    WebKitContextMenuItem* previous = nullptr;  // the last item kept, null before the first
    // Example: [sep, Copy, sep, sep, Paste, sep] loses the first sep, which has nothing before it,
    // and the fourth, which follows a kept sep. The last one is kept here as previous and removed
    // after the loop, leaving Copy, sep, Paste.
    for (GList* link = webkit_context_menu_get_items(menu); link != nullptr;) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(link->data);
        link = link->next;
        const bool separator = webkit_context_menu_item_is_separator(item);
        if (separator && (previous == nullptr || webkit_context_menu_item_is_separator(previous))) {
            webkit_context_menu_remove(menu, item);
        } else {
            previous = item;
        }
    }
    if (previous != nullptr && webkit_context_menu_item_is_separator(previous))
        webkit_context_menu_remove(menu, previous);
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                         gpointer data) noexcept {
    const auto tools = static_cast<DeveloperTools>(GPOINTER_TO_INT(data));
    for (GList* link = webkit_context_menu_get_items(menu); link != nullptr;) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(link->data);
        link = link->next;  // removing the item frees its link
        if (!is_kept(item, tools)) webkit_context_menu_remove(menu, item);
    }
    tidy_separators(menu);
    return webkit_context_menu_get_n_items(menu) == 0;  // nothing left: no menu at all
}

}  // namespace

void trim_context_menu(WebKitWebView* view, DeveloperTools tools) {
    g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), GINT_TO_POINTER(static_cast<int>(tools)));
}

}  // namespace quorvel::gtk
