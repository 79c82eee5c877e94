/*
 * Defines the error value that every update step returns. It pairs a kind that callers branch on
 * with a message meant for printing, and wraps both in an Expected alias. The errors namespace
 * declares builders for the fixed messages, and update_fail wraps a kind with free text for cases
 * those builders do not cover.
 */
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/expected.h"

namespace quorvel::update {

enum class UpdateErrorKind {
    no_endpoints,
    no_executable_dir,
    insecure_endpoint,
    bad_address,
    http,
    bad_manifest,
    no_release,
    platform_missing,
    platforms_missing,
    download_status,
    download_limit,
    bad_signature,
    base64,
    signature_text,
    signed_version_mismatch,
    signed_version_missing,
    archive,
    no_installer_in_archive,
    invalid_installer,
    io,
};

// The message is the exact text printed after "update check failed: " or "update failed: ".
struct UpdateError {
    // Defaults to io, so a default-constructed UpdateError reads as an input/output failure with
    // an empty message.
    UpdateErrorKind kind = UpdateErrorKind::io;
    std::string message;

    // Compares both kind and message, so a test can require an exact text as well as the kind.
    bool operator==(const UpdateError&) const = default;
};

template <class T>
using UpdateResult = Expected<T, UpdateError>;

// Returns the Unexpected form directly, so a function returning any UpdateResult<T> can write
// `return update_fail(...)`.
inline Unexpected<UpdateError> update_fail(UpdateErrorKind kind, std::string message) {
    return Unexpected<UpdateError>(UpdateError{kind, std::move(message)});
}

// The fixed texts, built in this one place.
namespace errors {
UpdateError no_endpoints();
UpdateError no_executable_dir();
UpdateError insecure_endpoint();
UpdateError http(std::string_view what, std::string_view url);
UpdateError no_release();
UpdateError platform_missing(std::string_view key);
UpdateError platforms_missing(const std::vector<std::string>& keys_tried);
UpdateError download_status(int status);
UpdateError download_too_large(std::uint64_t limit);
UpdateError download_too_slow(std::uint64_t bytes_per_second, std::uint64_t after_seconds);
UpdateError url_not_set();
UpdateError signature_not_set();
UpdateError invalid_pub_date(std::string_view reason);
UpdateError invalid_encoding();
UpdateError unsupported_algorithm();
UpdateError different_key();
UpdateError verification_failed();
UpdateError signature_text(std::string_view undecoded);
UpdateError signed_version_mismatch(std::string_view signed_version, std::string_view announced);
UpdateError signed_version_missing();
UpdateError no_installer_in_archive();
UpdateError invalid_installer();
}  // namespace errors

}  // namespace quorvel::update
