#pragma once
#include <array>

namespace quorvel {

// The page zoom levels Ctrl+Plus and Ctrl+Minus walk through, as factors of 100 %.
inline constexpr std::array k_zoom_levels = {0.5, 0.67, 0.75, 0.8, 0.9, 1.0, 1.1, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0};
inline constexpr double k_default_zoom = 1.0;

enum class ZoomChange { in, out, reset };

// The next level from `current`, which need not be one of the levels; stays at the ends.
double next_zoom(double current, ZoomChange change);

// A stored level as the program uses it: within the range, or the default for anything else.
double usable_zoom(double stored);

}  // namespace quorvel
