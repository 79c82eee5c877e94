/*
 * Tests for reading and registering the updater settings. parse_updater_settings turns a JSON
 * value into an UpdaterSettings or an error string. parse_updater_settings_text does the same from
 * raw text and also catches keys written twice. register_updater_settings parses and validates the
 * endpoints, prefixes any message with the service label and tags it invalid_config. Each case
 * starts from k_minimal and layers keys on with with(), and the refusal cases pin exact message
 * texts, so rewording a message breaks them.
 */
#include <gtest/gtest.h>

#include "update/settings.h"

namespace quorvel::update {
namespace {

using Json = nlohmann::json;

// The smallest value the tests treat as accepted: one https endpoint and a pubkey, with every
// other member expected to fall back to its default.
const Json k_minimal = {{"endpoints", {"https://updates.example/latest.json"}}, {"pubkey", "a2V5"}};

// base is taken by value, so the shared k_minimal is never changed. json::update overwrites keys
// already in base, so with(k_minimal, {{"pubkey", 5}}) replaces pubkey instead of adding a second
// one.
Json with(Json base, const Json& extra) {
    base.update(extra);
    return base;
}

TEST(UpdaterSettings, DefaultsWhenOnlyTheShippedMembersAreSet) {
    const auto settings = parse_updater_settings(k_minimal);
    ASSERT_TRUE(settings) << settings.error();
    EXPECT_EQ(settings->endpoints, std::vector<std::string>{"https://updates.example/latest.json"});
    EXPECT_EQ(settings->pubkey, "a2V5");
    EXPECT_EQ(settings->install_mode, InstallMode::passive);
    EXPECT_TRUE(settings->installer_args.empty());
    // One OR over the five flags: any single flag defaulting to true fails this expectation,
    // without naming which.
    EXPECT_FALSE(settings->dangerous_insecure_transport_protocol || settings->dangerous_accept_invalid_certs ||
                 settings->dangerous_accept_invalid_hostnames || settings->require_signed_version ||
                 settings->allow_downgrades);

    // Parsing accepts a value with no endpoints at all and yields an empty list; pubkey alone is
    // enough.
    const auto no_endpoints = parse_updater_settings(Json{{"pubkey", "a2V5"}});
    ASSERT_TRUE(no_endpoints);
    EXPECT_TRUE(no_endpoints->endpoints.empty());
}

TEST(UpdaterSettings, ReadsEveryKeyInBothSpellings) {
    // Member pointers let one loop cover every flag under its camelCase and its kebab-case
    // spelling. Each key is set alone, so a spelling wired to the wrong member fails for that key
    // only.
    const std::pair<const char*, bool UpdaterSettings::*> keys[] = {
        {"dangerousInsecureTransportProtocol", &UpdaterSettings::dangerous_insecure_transport_protocol},
        {"dangerous-insecure-transport-protocol", &UpdaterSettings::dangerous_insecure_transport_protocol},
        {"dangerousAcceptInvalidCerts", &UpdaterSettings::dangerous_accept_invalid_certs},
        {"dangerous-accept-invalid-certs", &UpdaterSettings::dangerous_accept_invalid_certs},
        {"dangerousAcceptInvalidHostnames", &UpdaterSettings::dangerous_accept_invalid_hostnames},
        {"dangerous-accept-invalid-hostnames", &UpdaterSettings::dangerous_accept_invalid_hostnames},
        {"requireSignedVersion", &UpdaterSettings::require_signed_version},
        {"require-signed-version", &UpdaterSettings::require_signed_version},
        {"allowDowngrades", &UpdaterSettings::allow_downgrades},
        {"allow-downgrades", &UpdaterSettings::allow_downgrades},
    };
    for (const auto& [key, field] : keys) {
        const auto settings = parse_updater_settings(with(k_minimal, {{key, true}}));
        ASSERT_TRUE(settings) << key << ": " << settings.error();
        // .* reads the member the pointer names; for "allow-downgrades" that is allow_downgrades
        // on the parsed settings.
        EXPECT_TRUE((*settings).*field) << key;
    }
    // The nested windows object takes a camelCase install mode and keeps installerArgs in order
    // and byte for byte, backslash included.
    const auto windows = parse_updater_settings(
        with(k_minimal, {{"windows", {{"installMode", "quiet"}, {"installerArgs", {"/D=C:\\x", "-v"}}}}}));
    ASSERT_TRUE(windows);
    EXPECT_EQ(windows->install_mode, InstallMode::quiet);
    EXPECT_EQ(windows->installer_args, (std::vector<std::string>{"/D=C:\\x", "-v"}));
    EXPECT_EQ(parse_updater_settings(with(k_minimal, {{"windows", {{"installMode", "basicUi"}}}}))->install_mode,
              InstallMode::basic_ui);
    // An empty windows object still yields passive, so defaults apply member by member, not only
    // when the whole object is absent.
    EXPECT_EQ(parse_updater_settings(with(k_minimal, {{"windows", Json::object()}}))->install_mode,
              InstallMode::passive);
    EXPECT_TRUE(parse_updater_settings(with(k_minimal, {{"somethingElse", 1}})));  // unknown keys are ignored
}

// Each case pins the reader's exact message: a missing required field, both spellings of one key,
// install modes matched case-sensitively, type mismatches naming the key and the expected kind, a
// URL that fails to parse, and a root that is not an object.
TEST(UpdaterSettings, RefusesWithTheReadersMessage) {
    const struct {
        Json value;
        const char* message;
    } cases[] = {
        {Json{{"endpoints", Json::array()}}, "missing field `pubkey`"},
        {with(k_minimal, {{"allowDowngrades", true}, {"allow-downgrades", false}}),
         "duplicate field `allowDowngrades`"},
        {with(k_minimal, {{"require-signed-version", true}, {"requireSignedVersion", true}}),
         "duplicate field `requireSignedVersion`"},
        {with(k_minimal, {{"windows", {{"installMode", "silent"}}}}),
         "unknown variant `silent`, expected one of `basicUi`, `quiet`, `passive`"},
        {with(k_minimal, {{"windows", {{"installMode", "Passive"}}}}),
         "unknown variant `Passive`, expected one of `basicUi`, `quiet`, `passive`"},
        {with(k_minimal, {{"allowDowngrades", "yes"}}), "invalid type for `allowDowngrades`: expected a boolean"},
        {with(k_minimal, {{"pubkey", 5}}), "invalid type for `pubkey`: expected a string"},
        {with(k_minimal, {{"endpoints", "https://x.example/"}}), "invalid type for `endpoints`: expected a sequence"},
        {with(k_minimal, {{"endpoints", {"not a url"}}}), "invalid value for `endpoints`: Bad scheme: `not a url`"},
        {Json::array(), "invalid type: expected the updater settings to be a map"},
    };
    for (const auto& item : cases) {
        const auto settings = parse_updater_settings(item.value);
        ASSERT_FALSE(settings) << item.value;
        EXPECT_EQ(settings.error(), item.message) << item.value;
    }
}

// A parsed JSON object holds one value per key, so a key repeated in the text has to be caught
// while the text is read. That check runs inside nested objects too.
TEST(UpdaterSettings, TextWithAKeyTwiceIsADuplicateField) {
    const auto twice = parse_updater_settings_text(R"({"pubkey": "a", "endpoints": [], "pubkey": "b"})");
    ASSERT_FALSE(twice);
    EXPECT_EQ(twice.error(), "duplicate field `pubkey`");
    const auto nested =
        parse_updater_settings_text(R"({"pubkey": "a", "windows": {"installMode": "quiet", "installMode": "quiet"}})");
    ASSERT_FALSE(nested);
    EXPECT_EQ(nested.error(), "duplicate field `installMode`");
    // A pubkey inside windows is no duplicate of the top-level one: duplicates are counted per
    // object, and unknown keys in windows are ignored whatever their type.
    EXPECT_TRUE(parse_updater_settings_text(R"({"pubkey": "a", "windows": {"pubkey": 1}})"));
    // Truncated text yields the JSON parser's own message, so only the "parse error" part is
    // checked.
    const auto broken = parse_updater_settings_text(R"({"pubkey": )");
    ASSERT_FALSE(broken);
    EXPECT_NE(broken.error().find("parse error"), std::string::npos) << broken.error();
}

TEST(UpdaterSettings, RegistrationDemandsHttpsUnlessExplicitlyAllowed) {
    // One http endpoint is enough to refuse, even though the other endpoint is https.
    const Json plain = {{"endpoints", {"https://a.example/x.json", "http://b.example/x.json"}}, {"pubkey", "k"}};
    const auto refused = register_updater_settings(plain);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ErrorKind::invalid_config);
    EXPECT_EQ(refused.error().message,
              "invalid settings for the `updater` service (plugins.updater): The configured updater endpoint must use "
              "a secure protocol like `https`.");

    auto settings = parse_updater_settings(plain);
    ASSERT_TRUE(settings);
    // The same refusal seen one level down: validate_endpoints reports the kind insecure_endpoint,
    // and registration turns that into invalid_config with the prefixed text.
    EXPECT_EQ(validate_endpoints(*settings).error().kind, UpdateErrorKind::insecure_endpoint);
    // The insecure-transport flag, in either spelling, lets the http endpoint through.
    EXPECT_TRUE(register_updater_settings(with(plain, {{"dangerousInsecureTransportProtocol", true}})));
    EXPECT_TRUE(register_updater_settings(with(plain, {{"dangerous-insecure-transport-protocol", true}})));
    EXPECT_TRUE(register_updater_settings(k_minimal));
    // The scheme is compared after parsing, where it is lower case.
    EXPECT_TRUE(register_updater_settings(with(k_minimal, {{"endpoints", {"HTTPS://A.example/x"}}})));

    // Parse errors reach the caller through registration with the same service prefix.
    const auto missing_key = register_updater_settings(Json{{"endpoints", Json::array()}});
    ASSERT_FALSE(missing_key);
    EXPECT_EQ(missing_key.error().message,
              "invalid settings for the `updater` service (plugins.updater): missing field `pubkey`");
}

}  // namespace
}  // namespace quorvel::update
