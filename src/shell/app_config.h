/*
 * Declares the configuration record and its parts, and the helpers that derive the cloud origin
 * and content security policy from the cloud host. build_app_config fills an AppConfig from
 * BuildSettings. Fields it leaves unset, such as windows and security_headers, keep the defaults
 * declared here.
 */
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/grant_table.h"
#include "core/error.h"
#include "core/version.h"
#include "shell/build_settings.h"
#include "startpage/file_table.h"

namespace quorvel {

struct PackageInfo {
    std::string name;
    Version version;
    std::string authors;
    std::string description;
    std::string package_name;
};

enum class WebviewInstallMode { download_bootstrapper_silent };

struct WindowDeclaration {
    std::string label;
};

struct PageScript {
    std::string name;
    std::string source;
};

// The program's configuration: compiled in, built once at start, read-only after.
struct AppConfig {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::string cloud_host;
    // Optional, so a config may carry no policy; build_app_config always sets one.
    std::optional<std::string> content_security_policy;
    std::vector<WindowDeclaration> windows;
    bool global_bridge = true;
    bool freeze_prototype = false;
    std::optional<std::vector<std::pair<std::string, std::string>>> security_headers;
    WebviewInstallMode webview_install_mode = WebviewInstallMode::download_bootstrapper_silent;
    std::string frontend_dir;
    std::vector<std::string> bundle_icons;
    // Keyed by plugin name; each value is that plugin's JSON settings, as for "updater" with its
    // endpoints and pubkey.
    std::map<std::string, nlohmann::json> plugins;
    PackageInfo package;
    GrantTable grants;
    // Null until build_app_config points it at the embedded start page. The config does not own
    // the table.
    const startpage::EmbeddedFileTable* assets = nullptr;
    std::vector<PageScript> bridge_scripts;
    std::span<const std::uint8_t> window_icon_png;  // empty: the shell's default icon
    bool developer_tools = false;
};

std::string cloud_origin(std::string_view cloud_host);
std::string content_security_policy_for(std::string_view cloud_host);

Result<AppConfig> build_app_config(const BuildSettings& settings);

}  // namespace quorvel
