/*
 * Maps key presses and wheel turns to view actions through a fixed table. view_action scans the
 * table in order and returns the first binding whose key, Control state and Shift rule all match.
 * Alt presses and unknown keys never match.
 */
#include "shell/view_keys.h"

#include <array>

namespace quorvel {
namespace {

// Whether Shift must be up, down, or does not matter: '+' is Shift+'=' on many layouts.
enum class Shift { up, down, any };

struct Binding {
    Key key;
    bool control;
    Shift shift;
    ViewAction action;
};

// No two entries match the same press; for example, Ctrl+Shift+F5 meets only the Shift::any entry
// and bypasses the cache.
constexpr std::array k_bindings = {
    Binding{Key::f5, false, Shift::up, ViewAction::reload},
    Binding{Key::r, true, Shift::up, ViewAction::reload},
    Binding{Key::f5, false, Shift::down, ViewAction::reload_bypassing_cache},
    Binding{Key::f5, true, Shift::any, ViewAction::reload_bypassing_cache},
    Binding{Key::r, true, Shift::down, ViewAction::reload_bypassing_cache},
    Binding{Key::plus, true, Shift::any, ViewAction::zoom_in},
    Binding{Key::equals, true, Shift::any, ViewAction::zoom_in},
    Binding{Key::minus, true, Shift::any, ViewAction::zoom_out},
    Binding{Key::zero, true, Shift::up, ViewAction::zoom_reset},
    Binding{Key::f11, false, Shift::up, ViewAction::toggle_fullscreen},
    Binding{Key::p, true, Shift::up, ViewAction::print},
    Binding{Key::q, true, Shift::up, ViewAction::quit},
};

bool shift_matches(Shift wanted, bool shift) {
    // For Shift::up a held Shift fails the match, so Ctrl+Shift+0 resets nothing.
    return wanted == Shift::any || (wanted == Shift::down) == shift;
}

}  // namespace

std::optional<ViewAction> view_action(KeyPress press) {
    if (press.alt || press.key == Key::other) return std::nullopt;
    for (const Binding& binding : k_bindings) {
        if (binding.key == press.key && binding.control == press.control && shift_matches(binding.shift, press.shift)) {
            return binding.action;
        }
    }
    return std::nullopt;
}

ViewAction wheel_zoom(WheelTurn turn) {
    return turn == WheelTurn::up ? ViewAction::zoom_in : ViewAction::zoom_out;
}

}  // namespace quorvel
