#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/version.h"
#include "update/rfc3339.h"
#include "update/update_error.h"

namespace quorvel::update {

struct PlatformEntry {
    std::string url;  // as the manifest wrote it; it parses as a URL
    std::string signature;
};

// The release document served by the update server.
struct UpdateManifest {
    Version version;
    std::optional<std::string> notes;
    std::optional<DateTime> pub_date;
    std::optional<std::map<std::string, PlatformEntry>> platforms;  // platform form
    std::optional<PlatformEntry> flat;                              // flat form: serves every key
};

// Decodes a parsed manifest; errors are `bad_manifest`.
UpdateResult<UpdateManifest> decode_manifest(const nlohmann::json& value);

// The entry that serves `key`, if any.
std::optional<PlatformEntry> entry_for(const UpdateManifest& manifest, std::string_view key);

}  // namespace quorvel::update
