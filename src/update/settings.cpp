/*
 * Decodes the updater's JSON settings into UpdaterSettings and checks its endpoints.
 * parse_updater_settings reads the fields in a fixed order (endpoints, pubkey, windows, then the
 * boolean flags) and returns the first error it meets as text. parse_updater_settings_text first
 * parses JSON text with duplicate keys refused. register_updater_settings runs the decode and then
 * validate_endpoints, and wraps either message in one settings error.
 */
#include "update/settings.h"

#include <array>
#include <optional>

#include "update/json_text.h"
#include "update/url.h"

namespace quorvel::update {
namespace {

using Json = nlohmann::json;
using Failure = Unexpected<std::string>;

// Each boolean setting is accepted under its camelCase name or its kebab-case alias and is written
// through the member pointer, so adding a flag takes one row here.
struct BoolKey {
    std::string_view name;
    std::string_view alias;
    bool UpdaterSettings::*field;
};

constexpr std::array<BoolKey, 5> k_bool_keys{{
    {"dangerousInsecureTransportProtocol", "dangerous-insecure-transport-protocol",
     &UpdaterSettings::dangerous_insecure_transport_protocol},
    {"dangerousAcceptInvalidCerts", "dangerous-accept-invalid-certs", &UpdaterSettings::dangerous_accept_invalid_certs},
    {"dangerousAcceptInvalidHostnames", "dangerous-accept-invalid-hostnames",
     &UpdaterSettings::dangerous_accept_invalid_hostnames},
    {"requireSignedVersion", "require-signed-version", &UpdaterSettings::require_signed_version},
    {"allowDowngrades", "allow-downgrades", &UpdaterSettings::allow_downgrades},
}};

std::string invalid_type(std::string_view key, std::string_view expected) {
    return "invalid type for `" + std::string(key) + "`: expected " + std::string(expected);
}

// An empty array gives an empty list; a non-array and an array with any non-string item get
// different messages.
Expected<std::vector<std::string>, std::string> string_list(const Json& value, std::string_view key) {
    if (!value.is_array()) return Failure(invalid_type(key, "a sequence"));
    std::vector<std::string> out;
    for (const Json& item : value) {
        if (!item.is_string()) return Failure(invalid_type(key, "a sequence of strings"));
        out.push_back(item.get<std::string>());
    }
    return out;
}

Expected<InstallMode, std::string> install_mode(const Json& value) {
    if (!value.is_string()) return Failure(invalid_type("installMode", "a string"));
    const auto& text = value.get_ref<const std::string&>();
    if (text == "basicUi") return InstallMode::basic_ui;
    if (text == "quiet") return InstallMode::quiet;
    if (text == "passive") return InstallMode::passive;
    // Names are matched exactly, so "Quiet" or "basicui" are unknown variants.
    return Failure("unknown variant `" + text + "`, expected one of `basicUi`, `quiet`, `passive`");
}

Expected<void, std::string> read_windows(const Json& value, UpdaterSettings& settings) {
    // A null windows value counts as absent and leaves the defaults: passive mode and no installer
    // arguments.
    if (value.is_null()) return {};
    if (!value.is_object()) return Failure(invalid_type("windows", "a map"));
    if (const auto mode = value.find("installMode"); mode != value.end()) {
        auto parsed = install_mode(*mode);
        if (!parsed) return Failure(parsed.error());
        settings.install_mode = *parsed;
    }
    if (const auto args = value.find("installerArgs"); args != value.end()) {
        auto list = string_list(*args, "installerArgs");
        if (!list) return Failure(list.error());
        settings.installer_args = std::move(*list);
    }
    return {};
}

Expected<void, std::string> read_endpoints(const Json& value, UpdaterSettings& settings) {
    auto list = string_list(value, "endpoints");
    if (!list) return Failure(list.error());
    // Each endpoint must parse as a URL, but the text is stored as written; on the first bad one,
    // settings is left unchanged.
    for (const std::string& endpoint : *list) {
        if (auto url = parse_url(endpoint); !url) {
            return Failure("invalid value for `endpoints`: " + url.error() + ": `" + endpoint + "`");
        }
    }
    settings.endpoints = std::move(*list);
    return {};
}

}  // namespace

Expected<UpdaterSettings, std::string> parse_updater_settings(const Json& value) {
    if (!value.is_object()) return Failure("invalid type: expected the updater settings to be a map");
    UpdaterSettings settings;
    // Without an endpoints key the list stays empty; validate_endpoints then passes, and only
    // UpdateService::create refuses the empty list.
    if (const auto endpoints = value.find("endpoints"); endpoints != value.end()) {
        if (auto read = read_endpoints(*endpoints, settings); !read) return Failure(read.error());
    }
    const auto pubkey = value.find("pubkey");
    if (pubkey == value.end()) return Failure("missing field `pubkey`");
    if (!pubkey->is_string()) return Failure(invalid_type("pubkey", "a string"));
    settings.pubkey = pubkey->get<std::string>();
    if (const auto windows = value.find("windows"); windows != value.end()) {
        if (auto read = read_windows(*windows, settings); !read) return Failure(read.error());
    }
    for (const BoolKey& key : k_bool_keys) {
        const auto by_name = value.find(key.name);
        const auto by_alias = value.find(key.alias);
        // Both spellings of one flag in the same object count as a duplicate, reported under the
        // camelCase name; for example, allowDowngrades and allow-downgrades together fail.
        if (by_name != value.end() && by_alias != value.end()) {
            return Failure("duplicate field `" + std::string(key.name) + "`");
        }
        const auto found = by_name != value.end() ? by_name : by_alias;
        if (found == value.end()) continue;
        // The type error names the camelCase key even when the value was found under the alias.
        if (!found->is_boolean()) return Failure(invalid_type(key.name, "a boolean"));
        settings.*key.field = found->get<bool>();
    }
    return settings;
}

Expected<UpdaterSettings, std::string> parse_updater_settings_text(std::string_view text) {
    // Because duplicate keys are refused here, a key written twice in JSON text fails in the
    // parser before these rules see it.
    auto value = parse_json_text(text, DuplicateKeys::refuse);
    if (!value) return Failure(value.error());
    return parse_updater_settings(*value);
}

Expected<void, UpdateError> validate_endpoints(const UpdaterSettings& settings) {
    for (const std::string& endpoint : settings.endpoints) {
        auto url = parse_url(endpoint);
        if (!url) return update_fail(UpdateErrorKind::bad_address, url.error());
        // Endpoints are tested in order, so the first non-https endpoint fails the whole list
        // unless the insecure flag is set.
        if (url->scheme != "https" && !settings.dangerous_insecure_transport_protocol) {
            return Unexpected<UpdateError>(errors::insecure_endpoint());
        }
    }
    return {};
}

Result<UpdaterSettings> register_updater_settings(const Json& value) {
    const auto settings_error = [](const std::string& message) {
        return fail(ErrorKind::invalid_config,
                    "invalid settings for the `updater` service (plugins.updater): " + message);
    };
    auto settings = parse_updater_settings(value);
    if (!settings) return settings_error(settings.error());
    if (auto valid = validate_endpoints(*settings); !valid) return settings_error(valid.error().message);
    return std::move(*settings);
}

}  // namespace quorvel::update
