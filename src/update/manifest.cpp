/*
 * Decodes the update server's release JSON into an UpdateManifest and reports the first problem
 * found as an error. Fields are read in a fixed order: version, notes, pub_date, then either the
 * platforms map or the top-level url and signature. On success exactly one of platforms and flat
 * is set. entry_for then picks the entry for a platform key, and a flat entry answers any key.
 */
#include "update/manifest.h"

#include "update/url.h"
#include "update/version_rule.h"

namespace quorvel::update {
namespace {

using Json = nlohmann::json;

Unexpected<UpdateError> bad(std::string message) {
    return update_fail(UpdateErrorKind::bad_manifest, std::move(message));
}

std::string invalid_type(std::string_view field, std::string_view expected) {
    return "invalid type for `" + std::string(field) + "`: expected " + std::string(expected);
}

// A member that may be absent or null; anything else but a string is a type error.
UpdateResult<std::optional<std::string>> optional_text(const Json& object, std::string_view field) {
    const auto found = object.find(field);
    if (found == object.end() || found->is_null()) return std::optional<std::string>();
    if (!found->is_string()) return bad(invalid_type(field, "a string"));
    return std::optional<std::string>(found->get<std::string>());
}

// Only checks that the text parses as a URL; it returns the original text, not the parsed form.
UpdateResult<std::string> checked_url(std::string text, std::string_view field) {
    if (auto url = parse_url(text); !url) return bad("invalid value for `" + std::string(field) + "`: " + url.error());
    return text;
}

UpdateResult<Version> version_of(const Json& object) {
    const auto by_name = object.find("version");
    const auto by_alias = object.find("name");
    // The version may be named either `version` or `name`. Having both is refused as a duplicate,
    // and having neither as missing.
    if (by_name != object.end() && by_alias != object.end()) return bad("duplicate field `version`");
    const auto found = by_name != object.end() ? by_name : by_alias;
    if (found == object.end()) return bad("missing field `version`");
    if (!found->is_string()) return bad(invalid_type("version", "a string"));
    // The text goes through strip_leading_v before parse_version, and the parse error's message is
    // embedded in the manifest error.
    auto version = parse_version(strip_leading_v(found->get_ref<const std::string&>()));
    if (!version) return bad("invalid value for `version`: " + version.error().message);
    return std::move(*version);
}

UpdateResult<PlatformEntry> platform_entry(const std::string& key, const Json& value) {
    // Appended to each error in this entry so the error names the platform, for example "missing
    // field `signature` in platform `linux`".
    const std::string where = " in platform `" + key + "`";
    if (!value.is_object()) return bad(invalid_type("platforms", "a map of platform entries") + where);
    PlatformEntry entry;
    // Both url and signature must be present strings, checked in that order. The url is validated
    // only after both have been read.
    for (const auto& [field, out] : {std::pair{"url", &entry.url}, std::pair{"signature", &entry.signature}}) {
        const auto found = value.find(field);
        if (found == value.end()) return bad("missing field `" + std::string(field) + "`" + where);
        if (!found->is_string()) return bad(invalid_type(field, "a string") + where);
        *out = found->get<std::string>();
    }
    auto url = checked_url(std::move(entry.url), "url");
    if (!url) return Unexpected<UpdateError>(url.error());
    entry.url = std::move(*url);
    return entry;
}

UpdateResult<std::map<std::string, PlatformEntry>> platforms_of(const Json& value) {
    if (!value.is_object()) return bad(invalid_type("platforms", "a map"));
    std::map<std::string, PlatformEntry> platforms;
    for (const auto& [key, item] : value.items()) {
        auto entry = platform_entry(key, item);
        if (!entry) return Unexpected<UpdateError>(entry.error());
        platforms.emplace(key, std::move(*entry));
    }
    return platforms;
}

UpdateResult<PlatformEntry> flat_entry(const Json& object) {
    auto url = optional_text(object, "url");
    if (!url) return Unexpected<UpdateError>(url.error());
    auto signature = optional_text(object, "signature");
    if (!signature) return Unexpected<UpdateError>(signature.error());
    // Type errors on either field are reported before a missing field. A null field counts as
    // missing.
    if (!*url) return Unexpected<UpdateError>(errors::url_not_set());
    if (!*signature) return Unexpected<UpdateError>(errors::signature_not_set());
    auto checked = checked_url(std::move(**url), "url");
    if (!checked) return Unexpected<UpdateError>(checked.error());
    return PlatformEntry{std::move(*checked), std::move(**signature)};
}

}  // namespace

UpdateResult<UpdateManifest> decode_manifest(const Json& value) {
    if (!value.is_object()) return bad("invalid type: expected the release to be a map");
    UpdateManifest manifest;
    auto version = version_of(value);
    if (!version) return Unexpected<UpdateError>(version.error());
    manifest.version = std::move(*version);

    auto notes = optional_text(value, "notes");
    if (!notes) return Unexpected<UpdateError>(notes.error());
    manifest.notes = std::move(*notes);

    // pub_date may be absent or null, but when it is present it must parse as RFC 3339 or the
    // whole manifest fails.
    auto pub_date = optional_text(value, "pub_date");
    if (!pub_date) return Unexpected<UpdateError>(pub_date.error());
    if (*pub_date) {
        auto parsed = parse_rfc3339(**pub_date);
        if (!parsed) return Unexpected<UpdateError>(errors::invalid_pub_date(parsed.error()));
        manifest.pub_date = *parsed;
    }

    // A `platforms` member that is absent or null selects the flat form, where url and signature
    // sit at the top level.
    if (const auto platforms = value.find("platforms"); platforms != value.end() && !platforms->is_null()) {
        auto decoded = platforms_of(*platforms);
        if (!decoded) return Unexpected<UpdateError>(decoded.error());
        manifest.platforms = std::move(*decoded);
    } else {
        auto flat = flat_entry(value);
        if (!flat) return Unexpected<UpdateError>(flat.error());
        manifest.flat = std::move(*flat);
    }
    return manifest;
}

std::optional<PlatformEntry> entry_for(const UpdateManifest& manifest, std::string_view key) {
    if (manifest.flat) return manifest.flat;
    // Returns no entry when neither form is set, which decode_manifest never produces on success.
    if (!manifest.platforms) return std::nullopt;
    const auto found = manifest.platforms->find(std::string(key));
    if (found == manifest.platforms->end()) return std::nullopt;
    return found->second;
}

}  // namespace quorvel::update
