#pragma once
#include <span>

#include "core/error.h"
#include "shell/window.h"
#include "shell/window_state.h"

namespace quorvel {

// True when any corner of the rectangle lies on a monitor (left <= x < left + width, likewise y).
bool has_corner_on_a_monitor(PhysicalPosition position, PhysicalSize size, std::span<const MonitorArea> monitors);

// Applies a saved record to a window: decorations, position (only when a corner lands on a
// monitor), size, maximised, full-screen, then show and focus. The first failing request ends it.
Result<void> apply_window_state(Window& window, const WindowStateRecord& record, StateFlags flags);

// A record taken from the window as it is now; prev_x and prev_y stay 0.
Result<WindowStateRecord> window_state_of(const Window& window, StateFlags flags);

// Updates a record from the live window; size and position only while the window is neither
// maximised nor minimised. The first failing query ends it.
Result<void> refresh_window_state(WindowStateRecord& record, const Window& window, StateFlags flags);

}  // namespace quorvel
