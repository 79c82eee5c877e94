#pragma once
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "update/update_error.h"

namespace quorvel::update {

enum class InstallMode { basic_ui, quiet, passive };

// The "updater" entry of the service settings.
struct UpdaterSettings {
    std::vector<std::string> endpoints;  // as written; each parses as a URL
    std::string pubkey;
    InstallMode install_mode = InstallMode::passive;
    std::vector<std::string> installer_args;
    bool dangerous_insecure_transport_protocol = false;
    bool dangerous_accept_invalid_certs = false;
    bool dangerous_accept_invalid_hostnames = false;
    bool require_signed_version = false;
    bool allow_downgrades = false;
};

// Decodes the settings value. The error is the JSON reader's message
// ("missing field `pubkey`", "duplicate field `allowDowngrades`", ...).
Expected<UpdaterSettings, std::string> parse_updater_settings(const nlohmann::json& value);

// The same from JSON text, where a key written twice in one object is also a duplicate field.
Expected<UpdaterSettings, std::string> parse_updater_settings_text(std::string_view text);

// Every endpoint must use https unless dangerousInsecureTransportProtocol is set.
Expected<void, UpdateError> validate_endpoints(const UpdaterSettings& settings);

// Service registration at start: decode and validate, reported as a settings error
// naming the service's entry, for the start's failure path.
Result<UpdaterSettings> register_updater_settings(const nlohmann::json& value);

}  // namespace quorvel::update
