/*
 * Gives the main window its label and its options from the configuration.
 */
#pragma once
#include "shell/app_config.h"
#include "shell/window.h"

namespace quorvel {

inline constexpr std::string_view k_main_window_label = "main";

WindowOptions main_window_options(const AppConfig& config);

}  // namespace quorvel
