#pragma once
// The client's start-up steps as startup_variant adds them to the baseline program;
// each does what the client's GTK backend does (src/platform/gtk, src/shell).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <optional>

#include "shell/app_config.h"

namespace quorvel::bench {

inline constexpr const char* k_identifier = "com.larkspan.quorvel.cloud";
inline constexpr GdkRGBA k_background{15 / 255.0, 23 / 255.0, 20 / 255.0, 1.0};

// The configuration, built on a thread with an 8 MiB stack; empty if it failed.
std::optional<AppConfig> build_configuration();

// The default context, or one over a data manager with the program's directories.
WebKitWebContext* make_web_context(bool own_data_manager, bool sandbox);

void set_window_background(GtkWidget* window);  // native X background and CSS provider
void set_window_icon(GtkWidget* window);        // the compiled-in PNG
void set_min_size(GtkWidget* window);

void add_navigation_handlers(WebKitWebView* view);
// The isolated-world script and its message handler, then the page scripts.
void add_page_bridge(WebKitUserContentManager* manager, const std::optional<AppConfig>& config);
// Loads the compiled top-frame rules, compiling and storing them first when they are not there yet.
void add_content_filter(WebKitUserContentManager* manager);

}  // namespace quorvel::bench
