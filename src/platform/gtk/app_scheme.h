#pragma once
#include <webkit2/webkit2.h>

#include "shell/app_config.h"

namespace quorvel::gtk {

// The app-local origin: "quorvel://localhost", served from the embedded start page.
inline constexpr const char* k_app_scheme = "quorvel";
inline constexpr const char* k_app_host = "localhost";

void register_app_scheme(WebKitWebContext* context, const AppConfig& config);

}  // namespace quorvel::gtk
