/*
 * Tests build_app_config against the compiled-in build settings. It checks the shipped names,
 * version and flags, a content security policy and a dialog grant that follow the cloud host, an
 * updater entry that holds only endpoints and pubkey, and the errors for a malformed version or
 * host. settings_with copies k_build_settings and replaces only the version and the cloud host, so
 * each test varies just those two.
 */
#include <gtest/gtest.h>

#include "shell/app_config.h"

namespace quorvel {
namespace {

BuildSettings settings_with(std::string_view version, std::string_view cloud_host) {
    BuildSettings settings = k_build_settings;
    settings.version = version;
    settings.cloud_host = cloud_host;
    return settings;
}

TEST(AppConfig, HoldsTheShippedValues) {
    const auto config = build_app_config(settings_with("0.1.1", "studio.quorvel.com"));
    ASSERT_TRUE(config) << config.error().message;
    EXPECT_EQ(config->product_name, "Quorvel Cloud");
    EXPECT_EQ(config->identifier, "com.larkspan.quorvel.cloud");
    EXPECT_EQ(config->package.version, (Version{0, 1, 1, "", ""}));
    EXPECT_EQ(config->package.name, "Quorvel Cloud");
    EXPECT_EQ(config->package.package_name, "quorvel-cloud");
    EXPECT_EQ(config->package.description, "Quorvel Cloud: make images on fast cloud GPUs");
    EXPECT_TRUE(config->package.authors.starts_with("Larkspan <"));
    EXPECT_TRUE(config->windows.empty());
    EXPECT_TRUE(config->global_bridge);
    EXPECT_FALSE(config->freeze_prototype);
    EXPECT_FALSE(config->security_headers);
    EXPECT_EQ(config->bundle_icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                               "icons/128x128@2x.png", "icons/icon.icns",
                                                               "icons/icon.ico"}));
    // The asset count and the non-empty window icon tie the test to the exact resources built in;
    // adding an asset changes the expected count.
    EXPECT_EQ(config->assets->files.size(), 4u);
    EXPECT_FALSE(config->window_icon_png.empty());
}

TEST(AppConfig, PolicyHasFiveDirectivesAndFollowsTheHost) {
    const auto config = build_app_config(settings_with("0.1.1", "studio.quorvel.com"));
    ASSERT_TRUE(config);
    EXPECT_EQ(*config->content_security_policy,
              "default-src 'self'; img-src 'self' data:; style-src 'self'; script-src 'self'; "
              "connect-src https://studio.quorvel.com");

    const auto other = build_app_config(settings_with("0.1.1", "cloud.example.org"));
    ASSERT_TRUE(other);
    EXPECT_TRUE(other->content_security_policy->ends_with("connect-src https://cloud.example.org"));
    // at throws rather than inserting when the command has no grant, which fails the test. Index 1
    // is the grant whose address pattern must follow the cloud host.
    const auto& grants = other->grants.command_grants.at("plugin:dialog|save");
    EXPECT_EQ(grants[1].context.address->text(), "https://cloud.example.org/*");
}

TEST(AppConfig, UpdaterValueHasExactlyEndpointsAndPubkey) {
    // Uses the unmodified settings, so the endpoint and pubkey are compared with k_build_settings
    // itself.
    const auto config = build_app_config(k_build_settings);
    ASSERT_TRUE(config);
    const nlohmann::json& updater = config->plugins.at("updater");
    EXPECT_EQ(config->plugins.size(), 1u);
    EXPECT_EQ(updater.size(), 2u);
    ASSERT_TRUE(updater.at("endpoints").is_array());
    ASSERT_EQ(updater.at("endpoints").size(), 1u);
    EXPECT_EQ(updater["endpoints"][0], "https://" + std::string(k_build_settings.update_host) +
                                           "/quorvel/desktop/latest.json");
    EXPECT_EQ(updater.at("pubkey").get<std::string>(), k_build_settings.update_pubkey);
    EXPECT_FALSE(updater.contains("windows"));
}

TEST(AppConfig, MalformedCompiledInValuesFail) {
    // "0.1" has no patch part, and the error must quote the rejected text.
    const auto bad_version = build_app_config(settings_with("0.1", "studio.quorvel.com"));
    ASSERT_FALSE(bad_version);
    EXPECT_EQ(bad_version.error().kind, ErrorKind::invalid_config);
    EXPECT_NE(bad_version.error().message.find("0.1"), std::string::npos);

    const auto bad_host = build_app_config(settings_with("0.1.1", "*.quorvel.com"));
    ASSERT_FALSE(bad_host);
    EXPECT_NE(bad_host.error().message.find("https://*.quorvel.com/*"), std::string::npos);
}

}  // namespace
}  // namespace quorvel
