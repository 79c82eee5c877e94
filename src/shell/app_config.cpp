/*
 * Builds the compiled-in AppConfig from the build settings. The version is parsed and the grant
 * table is built from the cloud origin first, and either failure returns its error before any
 * field is set. The cloud host feeds the origin, the content security policy and
 * config.cloud_host. The update host and public key feed the updater plugin's entry.
 */
#include "shell/app_config.h"

#include "bridge/page_scripts.h"

namespace quorvel {

extern const std::span<const std::uint8_t> k_window_icon_png;

std::string cloud_origin(std::string_view cloud_host) { return "https://" + std::string(cloud_host); }

std::string content_security_policy_for(std::string_view cloud_host) {
    return "default-src 'self'; img-src 'self' data:; style-src 'self'; script-src 'self'; connect-src " +
           cloud_origin(cloud_host);
}

Result<AppConfig> build_app_config(const BuildSettings& settings) {
    auto version = parse_version(settings.version);
    // A version string that does not parse becomes invalid_config, keeping only the parser's
    // message.
    if (!version) return Unexpected<Error>(Error{ErrorKind::invalid_config, version.error().message});
    auto grants = build_grant_table(cloud_origin(settings.cloud_host));
    if (!grants) return Unexpected<Error>(std::move(grants).error());

    AppConfig config;
    config.product_name = "Quorvel Cloud";
    config.version = std::string(settings.version);
    config.identifier = "com.larkspan.quorvel.cloud";
    config.cloud_host = std::string(settings.cloud_host);
    config.content_security_policy = content_security_policy_for(settings.cloud_host);
    config.frontend_dir = "../dist";
    config.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                           "icons/icon.ico"};
    config.plugins["updater"] = {
        {"endpoints", {"https://" + std::string(settings.update_host) + "/quorvel/desktop/latest.json"}},
        {"pubkey", std::string(settings.update_pubkey)},
    };
    config.package = {
        .name = "Quorvel Cloud",
        .version = std::move(*version),
        .authors = "Larkspan <desktop@larkspan.com>",
        .description = "Quorvel Cloud: make images on fast cloud GPUs",
        .package_name = "quorvel-cloud",
    };
    config.grants = std::move(*grants);
    // The config holds only the address of the table that embedded_start_page returns, not a copy
    // of it.
    config.assets = &startpage::embedded_start_page();
    config.bridge_scripts = bridge_page_scripts();
    config.window_icon_png = k_window_icon_png;
    config.developer_tools = settings.developer_tools;
    return config;
}

}  // namespace quorvel
