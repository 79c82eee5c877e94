/*
 * Builds each UpdateError the updater reports, made of a kind for code to branch on and a message
 * for people. Several builders share one kind and differ only in their text: bad_manifest covers
 * the missing url, the missing signature and a bad pub_date; bad_signature covers four signature
 * failures; download_limit covers both size and speed. Callers that only care about the category
 * must therefore test the kind and not the message. No builder keeps state; the ones with
 * parameters splice them into fixed text.
 */
#include "update/update_error.h"

#include "update/http_status.h"

namespace quorvel::update::errors {

using K = UpdateErrorKind;

UpdateError no_endpoints() {
    return {K::no_endpoints, "Updater does not have any endpoints set."};
}

UpdateError no_executable_dir() {
    return {K::no_executable_dir, "Failed to determine updater package extract path."};
}

UpdateError insecure_endpoint() {
    return {K::insecure_endpoint, "The configured updater endpoint must use a secure protocol like `https`."};
}

UpdateError http(std::string_view what, std::string_view url) {
    return {K::http, std::string(what) + " for url (" + std::string(url) + ")"};
}

UpdateError no_release() {
    return {K::no_release, "Could not fetch a valid release JSON from the remote"};
}

UpdateError platform_missing(std::string_view key) {
    return {K::platform_missing,
            "the platform `" + std::string(key) + "` was not found in the response `platforms` object"};
}

UpdateError platforms_missing(const std::vector<std::string>& keys_tried) {
    // The separator goes in only once "[" already holds a key. {"a", "b"} gives ["a", "b"], and an
    // empty list gives [].
    std::string list = "[";
    for (const std::string& key : keys_tried) {
        if (list.size() > 1) list += ", ";
        list += "\"" + key + "\"";
    }
    list += "]";
    return {K::platforms_missing,
            "None of the fallback platforms `" + list + "` were found in the response `platforms` object"};
}

UpdateError download_status(int status) {
    // A code with no known phrase gets "<unknown status code>" in its place. The whole message is
    // wrapped in backticks.
    const auto phrase = reason_phrase(status);
    return {K::download_status, "`Download request failed with status: " + std::to_string(status) + " " +
                                    std::string(phrase ? *phrase : "<unknown status code>") + "`"};
}

UpdateError download_too_large(std::uint64_t limit) {
    // The shift rounds down to whole MiB: a limit of 200 MiB plus one byte still reads "200 MiB".
    return {K::download_limit, "the download is larger than " + std::to_string(limit >> 20) +
                                   " MiB, the most an installer may be"};
}

UpdateError download_too_slow(std::uint64_t bytes_per_second, std::uint64_t after_seconds) {
    // The shift rounds down to whole KiB: 1536 bytes per second reads "under 1 KiB/s".
    return {K::download_limit, "the download is too slow: under " + std::to_string(bytes_per_second >> 10) +
                                   " KiB/s on average after " + std::to_string(after_seconds) + " s"};
}

UpdateError url_not_set() {
    return {K::bad_manifest, "the `url` field was not set on the updater response"};
}

UpdateError signature_not_set() {
    return {K::bad_manifest, "the `signature` field was not set on the updater response"};
}

UpdateError invalid_pub_date(std::string_view reason) {
    return {K::bad_manifest, "invalid value for `pub_date`: " + std::string(reason)};
}

UpdateError invalid_encoding() {
    return {K::bad_signature, "Invalid encoding in minisign data"};
}

UpdateError unsupported_algorithm() {
    return {K::bad_signature, "This signature algorithm is not supported by this implementation"};
}

UpdateError different_key() {
    return {K::bad_signature, "The signature was created with a different key than the one provided"};
}

UpdateError verification_failed() {
    return {K::bad_signature, "The signature verification failed"};
}

UpdateError signature_text(std::string_view undecoded) {
    // The undecoded text is spliced in exactly as it was received.
    return {K::signature_text,
            "The signature " + std::string(undecoded) +
                " could not be decoded, please check if it is a valid base64 string. The signature must be the "
                "whole content of the signature file made when the release was packaged, given as text."};
}

UpdateError signed_version_mismatch(std::string_view signed_version, std::string_view announced) {
    // Both versions are quoted as given, with no change to their form.
    return {K::signed_version_mismatch,
            "The update was signed for version " + std::string(signed_version) +
                " but the update endpoint announced version " + std::string(announced) +
                ". The endpoint response may have been tampered with to force installing a different release."};
}

UpdateError signed_version_missing() {
    return {K::signed_version_missing,
            "The update signature does not specify the version it was signed for, which `requireSignedVersion` "
            "requires. Re-sign and re-publish this release, or disable `requireSignedVersion`."};
}

UpdateError no_installer_in_archive() {
    // This is what find_installer returns when a directory holds no .exe or .msi file.
    return {K::no_installer_in_archive, "binary for the current target not found in the archive"};
}

UpdateError invalid_installer() {
    return {K::invalid_installer, "invalid updater binary format"};
}

}  // namespace quorvel::update::errors
