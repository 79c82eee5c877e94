#include "shell/main_window.h"

namespace quorvel {

WindowOptions main_window_options(const AppConfig& config) {
    return WindowOptions{
        .label = std::string(k_main_window_label),
        .first_page = "index.html",
        .title = config.product_name,
        .inner_size = {1280, 860},
        .min_inner_size = {900, 640},
        .background = {15, 23, 20, 255},
        .icon_png = config.window_icon_png,
        .navigation = {},
    };
}

}  // namespace quorvel
