#pragma once
#include "shell/window.h"

namespace quorvel {

// Whether a window with this background wants the dark variant of its frame and title bar: when
// black text on it would be easier to read than white, a light title bar would flash above it.
bool wants_dark_frame(Rgba background);

}  // namespace quorvel
