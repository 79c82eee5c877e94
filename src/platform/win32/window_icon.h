#pragma once
#include <windows.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "core/error.h"
#include "platform/win32/unique_handle.h"

namespace quorvel::win32 {

// The executable's application icon group.
inline constexpr int k_app_icon_id = 32512;

struct RgbaImage {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> pixels;  // red, green, blue, alpha; rows top to bottom
};

// An icon's colour image as RGBA. When every alpha value is zero, alpha comes from the mask
// instead: opaque where its bit is clear, transparent where it is set.
Result<RgbaImage> icon_pixels(HICON icon);

// The application icon at the system's large-icon size (32 where the system says nothing),
// as RGBA; nothing when it cannot be loaded or converted.
std::optional<RgbaImage> window_icon();

// An icon made from the image, for a window to show.
UniqueIcon make_icon(const RgbaImage& image);

}  // namespace quorvel::win32
