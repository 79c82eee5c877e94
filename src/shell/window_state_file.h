#pragma once
#include <string>
#include <string_view>

#include "core/error.h"
#include "shell/window_state.h"

namespace quorvel {

inline constexpr std::string_view k_window_state_file = ".window-state.json";

// Reads the whole file strictly: every record has each of its ten fields exactly once, as an
// object (keys that are not fields are skipped) or as an array of the ten values in order;
// integers fit their types. Any error refuses the whole file.
Result<WindowStates> read_window_states(std::string_view text);

// The file's exact bytes: two-space indent, one member per line, no final newline.
std::string write_window_states(const WindowStates& states);

}  // namespace quorvel
