#pragma once
#include <cstdint>
#include <map>
#include <string>

namespace quorvel {

// Which parts of a window's state are saved and restored.
enum class StateFlag : std::uint32_t {
    size = 1,
    position = 2,
    maximized = 4,
    visible = 8,
    decorations = 16,
    fullscreen = 32,
};

struct StateFlags {
    std::uint32_t bits = 63;  // all six
    bool has(StateFlag flag) const { return (bits & static_cast<std::uint32_t>(flag)) != 0; }
};

// One window's saved state, fields in the order of the file. Physical pixels.
struct WindowStateRecord {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t prev_x = 0;  // x before the most recent move
    std::int32_t prev_y = 0;
    bool maximized = false;
    bool visible = true;
    bool decorated = true;
    bool fullscreen = false;

    bool operator==(const WindowStateRecord&) const = default;
};

// A record equal to the default counts as no saved state.
inline const WindowStateRecord k_default_window_state{};

// Records by window label.
using WindowStates = std::map<std::string, WindowStateRecord, std::less<>>;

}  // namespace quorvel
