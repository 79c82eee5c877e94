#pragma once
#include <cstdint>
#include <variant>

namespace quorvel {

// Positions and sizes in physical pixels; positions in virtual-desktop coordinates.
struct PhysicalPosition {
    std::int32_t x = 0, y = 0;
    bool operator==(const PhysicalPosition&) const = default;
};

struct PhysicalSize {
    std::uint32_t width = 0, height = 0;
    bool operator==(const PhysicalSize&) const = default;
};

struct MonitorArea {
    PhysicalPosition position;
    PhysicalSize size;
};

// Window events that services follow.
struct WindowMoved {
    PhysicalPosition position;  // the new outer position
};
struct WindowResized {
    PhysicalSize size;  // the new inner size
};
struct WindowCloseRequested {};

using WindowEvent = std::variant<WindowMoved, WindowResized, WindowCloseRequested>;

}  // namespace quorvel
