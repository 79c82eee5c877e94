/*
 * Moves window state between a live Window and a WindowStateRecord. apply_window_state pushes a
 * record onto a window in a fixed order and uses has_corner_on_a_monitor to skip a position that
 * would put no corner on any monitor. window_state_of builds a fresh record from the window.
 * refresh_window_state updates an existing record but keeps its last normal size and position
 * while the window is maximised or minimised. Each stops at the first failing Window call and
 * returns that error; changes already made stay in place.
 */
#include "shell/window_state_apply.h"

namespace quorvel {
namespace {

// The test is half-open, so a point on the right or bottom edge is outside: with a 1920-wide
// monitor at x=0, x=1920 does not count.
bool inside(std::int64_t x, std::int64_t y, const MonitorArea& monitor) {
    const std::int64_t left = monitor.position.x;
    const std::int64_t top = monitor.position.y;
    return left <= x && x < left + monitor.size.width && top <= y && y < top + monitor.size.height;
}

using BoolQuery = Result<bool> (Window::*)() const;

// Copies one boolean of the live window into the record when its flag is set.
Result<void> copy_flag(const Window& window, StateFlags flags, StateFlag flag, BoolQuery query, bool& field) {
    if (!flags.has(flag)) return {};
    // Calls the given const member, such as &Window::is_visible, on this window.
    auto value = (window.*query)();
    if (!value) return Unexpected<Error>(value.error());
    field = *value;
    return {};
}

}  // namespace

// Each corner is tested against each monitor in turn. An empty monitor list gives false. For
// example, an 800x600 rectangle at (-900, 100) has its right edge at -100, so against a single
// monitor at (0,0) no corner lands and the result is false.
bool has_corner_on_a_monitor(PhysicalPosition position, PhysicalSize size, std::span<const MonitorArea> monitors) {
    // 64-bit arithmetic: a saved corner may lie beyond the 32-bit range.
    const std::int64_t left = position.x;
    const std::int64_t top = position.y;
    const std::int64_t right = left + size.width;
    const std::int64_t bottom = top + size.height;
    for (const MonitorArea& monitor : monitors) {
        if (inside(left, top, monitor) || inside(right, top, monitor) || inside(left, bottom, monitor) ||
            inside(right, bottom, monitor)) {
            return true;
        }
    }
    return false;
}

Result<void> apply_window_state(Window& window, const WindowStateRecord& record, StateFlags flags) {
    if (flags.has(StateFlag::decorations)) {
        if (auto done = window.set_decorated(record.decorated); !done) return done;
    }
    if (flags.has(StateFlag::position)) {
        // While maximised, a record's x and y hold the maximised placement, so the placement from
        // before maximising (prev_x, prev_y) is the one restored.
        const PhysicalPosition position =
            record.maximized ? PhysicalPosition{record.prev_x, record.prev_y} : PhysicalPosition{record.x, record.y};
        auto monitors = window.monitors();
        if (!monitors) return Unexpected<Error>(monitors.error());
        // A position with no corner on a current monitor is not applied, and the window stays
        // where it was created. The steps that follow still run.
        if (has_corner_on_a_monitor(position, {record.width, record.height}, *monitors)) {
            if (auto done = window.set_outer_position(position); !done) return done;
        }
    }
    if (flags.has(StateFlag::size)) {
        if (auto done = window.set_inner_size({record.width, record.height}); !done) return done;
    }
    // This step only maximises: a record with maximized false never unmaximises the window.
    if (flags.has(StateFlag::maximized) && record.maximized) {
        if (auto done = window.maximize(); !done) return done;
    }
    if (flags.has(StateFlag::fullscreen)) {
        if (auto done = window.set_fullscreen(record.fullscreen); !done) return done;
    }
    // A record saved as hidden does not hide the window: it stays as created.
    if (flags.has(StateFlag::visible) && record.visible) {
        if (auto done = window.show(); !done) return done;
        // focus reports no result, so it cannot end the apply.
        window.focus();
    }
    return {};
}

// The record starts from defaults, so a field whose flag is clear keeps its default value (visible
// and decorated true, everything else zero or false).
Result<WindowStateRecord> window_state_of(const Window& window, StateFlags flags) {
    WindowStateRecord record;
    if (flags.has(StateFlag::size)) {
        auto size = window.inner_size();
        if (!size) return Unexpected<Error>(size.error());
        record.width = size->width;
        record.height = size->height;
    }
    if (flags.has(StateFlag::position)) {
        auto position = window.outer_position();
        if (!position) return Unexpected<Error>(position.error());
        record.x = position->x;
        record.y = position->y;
    }
    // Each flag is paired with its query and its record field, so copy_flag handles all four
    // booleans in the same way.
    const std::pair<StateFlag, std::pair<BoolQuery, bool*>> states[] = {
        {StateFlag::maximized, {&Window::is_maximized, &record.maximized}},
        {StateFlag::visible, {&Window::is_visible, &record.visible}},
        {StateFlag::decorations, {&Window::is_decorated, &record.decorated}},
        {StateFlag::fullscreen, {&Window::is_fullscreen, &record.fullscreen}},
    };
    for (const auto& [flag, query] : states) {
        if (auto done = copy_flag(window, flags, flag, query.first, *query.second); !done) {
            return Unexpected<Error>(done.error());
        }
    }
    return record;
}

Result<void> refresh_window_state(WindowStateRecord& record, const Window& window, StateFlags flags) {
    const bool placement = flags.has(StateFlag::size) || flags.has(StateFlag::position);
    bool maximized = false;
    bool minimized = false;
    // is_maximized is also asked when only size or position is wanted, because its answer gates
    // those two below.
    if (placement || flags.has(StateFlag::maximized)) {
        auto value = window.is_maximized();
        if (!value) return Unexpected<Error>(value.error());
        maximized = *value;
    }
    if (placement) {
        auto value = window.is_minimized();
        if (!value) return Unexpected<Error>(value.error());
        minimized = *value;
    }
    if (flags.has(StateFlag::maximized)) record.maximized = maximized;
    const std::pair<StateFlag, std::pair<BoolQuery, bool*>> states[] = {
        {StateFlag::fullscreen, {&Window::is_fullscreen, &record.fullscreen}},
        {StateFlag::decorations, {&Window::is_decorated, &record.decorated}},
        {StateFlag::visible, {&Window::is_visible, &record.visible}},
    };
    for (const auto& [flag, query] : states) {
        if (auto done = copy_flag(window, flags, flag, query.first, *query.second); !done) return done;
    }
    // While maximised or minimised, the live size and position belong to that state, so the record
    // keeps its last normal ones.
    if (maximized || minimized) return {};
    if (flags.has(StateFlag::size)) {
        auto size = window.inner_size();
        if (!size) return Unexpected<Error>(size.error());
        // A zero width or height is not stored; the previous size stays.
        if (size->width != 0 && size->height != 0) {
            record.width = size->width;
            record.height = size->height;
        }
    }
    if (flags.has(StateFlag::position)) {
        auto position = window.outer_position();
        if (!position) return Unexpected<Error>(position.error());
        record.x = position->x;
        record.y = position->y;
    }
    return {};
}

}  // namespace quorvel
