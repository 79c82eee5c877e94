#pragma once
#include <optional>

namespace quorvel {

// What the window's own keys and the Ctrl+wheel do. They win over the page, as in browsers: a
// page that binds F5 or Ctrl+P never sees those presses.
enum class ViewAction {
    reload,
    reload_bypassing_cache,
    zoom_in,
    zoom_out,
    zoom_reset,
    toggle_fullscreen,
    print,
    quit,
};

// The keys the table knows, whatever the keyboard layout calls them (a backend maps its key
// codes, keypad keys included, onto these).
enum class Key { other, f5, f11, r, p, q, plus, equals, minus, zero };

struct KeyPress {
    Key key = Key::other;
    bool control = false;
    bool shift = false;
    bool alt = false;  // Alt, Super and the like: never one of ours
};

std::optional<ViewAction> view_action(KeyPress press);

// Ctrl+wheel: one step per notch, whichever way the wheel turned.
enum class WheelTurn { up, down };
ViewAction wheel_zoom(WheelTurn turn);

}  // namespace quorvel
