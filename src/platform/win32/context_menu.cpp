/*
 * Removes from an engine context menu each item that is a submenu, cannot be read, or has a name
 * outside a fixed list, and then tidies the separators. trim_context_menu does three passes. It
 * first walks backwards, so that a removal never shifts an index still to be visited. It then
 * walks forwards, dropping any separator that opens the menu or follows another. Last, it drops
 * one trailing separator.
 */
#include "platform/win32/context_menu.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "platform/win32/com.h"
#include "platform/win32/unique_handle.h"

namespace quorvel::win32 {
namespace {

// The engine's own names of its items, which no language changes.
constexpr std::array<std::wstring_view, 11> k_kept = {
    L"spellCheck", L"cut",         L"copy", L"paste",   L"selectAll", L"copyLinkLocation",
    L"copyImage",  L"saveImageAs", L"back", L"forward", L"reload",
};

enum class Entry { separator, kept, dropped };

Entry entry_at(ICoreWebView2ContextMenuItemCollection* items, UINT32 index) {
    ComPtr<ICoreWebView2ContextMenuItem> item;
    COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind{};
    if (FAILED(items->GetValueAtIndex(index, item.put())) || !item || FAILED(item->get_Kind(&kind)))
        return Entry::dropped;
    if (kind == COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SEPARATOR) return Entry::separator;
    if (kind == COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SUBMENU) return Entry::dropped;
    LPWSTR name = nullptr;
    if (FAILED(item->get_Name(&name))) return Entry::dropped;
    const CoTaskString owned(name);
    if (!owned) return Entry::dropped;
    return std::ranges::find(k_kept, std::wstring_view(owned.get())) != k_kept.end() ? Entry::kept : Entry::dropped;
}

UINT32 count_of(ICoreWebView2ContextMenuItemCollection* items) {
    UINT32 count = 0;
    return SUCCEEDED(items->get_Count(&count)) ? count : 0;
}

}  // namespace

void trim_context_menu(ICoreWebView2ContextMenuItemCollection* items) {
    if (items == nullptr) return;
    // Counting down with index-- > 0 visits count-1 through 0 without wrapping the unsigned index,
    // and a count of 0 never enters the body.
    for (UINT32 index = count_of(items); index-- > 0;) {
        if (entry_at(items, index) == Entry::dropped) items->RemoveValueAtIndex(index);
    }
    // Separators only between kept groups: none first, last or twice in a row.
    bool after_separator = true;  // nothing before the first item
    for (UINT32 index = 0; index < count_of(items);) {
        const bool separator = entry_at(items, index) == Entry::separator;
        // A removed separator leaves index where it is, because the next item has moved into that
        // slot; if the removal fails, the separator is treated as kept and the loop moves on.
        if (separator && after_separator && SUCCEEDED(items->RemoveValueAtIndex(index))) continue;
        after_separator = separator;
        ++index;
    }
    // For [copy, separator, separator], the forward pass removes the second separator and leaves
    // [copy, separator], so this step removes the last one.
    if (const UINT32 count = count_of(items); count > 0 && entry_at(items, count - 1) == Entry::separator) {
        items->RemoveValueAtIndex(count - 1);
    }
}

}  // namespace quorvel::win32
