/*
 * Builds the main window's options from the config. These include a content-ended handler that
 * reloads the first page until the recovery policy gives up, then shows that page's stopped state.
 */
#include "shell/main_window.h"

#include <memory>

#include "shell/content_recovery.h"

namespace quorvel {

WindowOptions main_window_options(const AppConfig& config) {
    WindowOptions options{
        .label = std::string(k_main_window_label),
        .first_page = "index.html",
        .title = config.product_name,
        .inner_size = {1280, 860},
        .min_inner_size = {900, 640},
        .background = {15, 23, 20, 255},
        .icon_png = config.window_icon_png,
        .navigation = {},
    };
    // One policy per call, shared into the handler, so its record of recent ends persists across
    // every end of that window's content.
    const auto recovery = std::make_shared<ContentRecoveryPolicy>([] { return std::chrono::steady_clock::now(); });
    options.on_content_ended = [recovery, page = options.first_page] {
        return recovery_page(page, recovery->content_ended());
    };
    return options;
}

}  // namespace quorvel
