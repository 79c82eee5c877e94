#pragma once
#include "shell/app_config.h"
#include "shell/window.h"

namespace quorvel {

inline constexpr std::string_view k_main_window_label = "main";

WindowSpec main_window_spec(const AppConfig& config);

}  // namespace quorvel
