/*
 * Steps a page zoom factor up or down through the fixed level list. It first replaces a stored
 * factor that is non-finite or out of range with the default.
 */
#include "shell/zoom.h"

#include <cmath>

namespace quorvel {
namespace {

// Levels closer than this count as the same: a stored 1.2499999 is at 125 %.
constexpr double k_same_level = 0.005;

}  // namespace

double next_zoom(double current, ZoomChange change) {
    current = usable_zoom(current);
    switch (change) {
        case ZoomChange::reset:
            return k_default_zoom;
        case ZoomChange::in:
            for (const double level : k_zoom_levels) {
                // The tolerance skips a level the current factor already sits on. For example,
                // current 1.2499999 does not count 1.25 as higher, because 1.25 is not above
                // 1.2549999, so "in" goes to 1.5.
                if (level > current + k_same_level) return level;
            }
            // Reached only when current is within the tolerance of the top level, so zooming in
            // stays at 3.0.
            return k_zoom_levels.back();
        case ZoomChange::out:
            for (auto level = k_zoom_levels.rbegin(); level != k_zoom_levels.rend(); ++level) {
                if (*level < current - k_same_level) return *level;
            }
            return k_zoom_levels.front();
    }
    // Reached only by a value outside the three enumerators.
    return current;
}

double usable_zoom(double stored) {
    if (!std::isfinite(stored) || stored < k_zoom_levels.front() || stored > k_zoom_levels.back())
        return k_default_zoom;
    return stored;
}

}  // namespace quorvel
