/*
 * Checks a downloaded update against its minisign signature. prepare decodes the Base64 key and
 * signature texts and parses them, update feeds data pieces to a streaming check, and finish
 * compares key identifiers, checks the global and the data signature, then applies the
 * signed-version rule. verify_update runs these three steps over data already held in memory.
 */
#include "update/verify.h"

#include "core/utf8.h"
#include "core/version.h"
#include "update/base64.h"
#include "update/minisign.h"
#include "update/version_rule.h"

namespace quorvel::update {
namespace {

// A Base64 text holding a minisign file, as the settings and the manifest carry them.
UpdateResult<std::string> decode_file_text(std::string_view text) {
    auto decoded = decode_base64(text);
    if (!decoded) return update_fail(UpdateErrorKind::base64, decoded.error());
    // The error quotes the Base64 input, not the decoded bytes, because bytes that are not UTF-8
    // could not be shown as text.
    if (!is_valid_utf8(*decoded)) return Unexpected<UpdateError>(errors::signature_text(text));
    return std::move(*decoded);
}

}  // namespace

// Example: for "timestamp:1\tversion:1.2.0" the first field fails the prefix test, the text after
// the tab is searched next, and "1.2.0" is returned. A bare "version:" field gives an empty view,
// which still counts as present. With no tab left, find gives npos and substr takes the whole
// remainder.
std::optional<std::string_view> signed_version_field(std::string_view trusted_comment) {
    constexpr std::string_view k_prefix = "version:";
    while (true) {
        const std::size_t tab = trusted_comment.find('\t');
        const std::string_view field = trusted_comment.substr(0, tab);
        if (field.starts_with(k_prefix)) return field.substr(k_prefix.size());
        if (tab == std::string_view::npos) return std::nullopt;
        trusted_comment.remove_prefix(tab + 1);
    }
}

bool same_release(std::string_view signed_version, std::string_view announced) {
    const std::string_view a = strip_leading_v(signed_version);
    const std::string_view b = strip_leading_v(announced);
    const auto parsed_a = parse_version(a);
    const auto parsed_b = parse_version(b);
    // Example: "v1.2.0" and "1.2.0" both strip to "1.2.0" and compare as equal versions. If either
    // side fails to parse, the stripped texts must match byte for byte.
    if (parsed_a && parsed_b) return *parsed_a == *parsed_b;
    return a == b;
}

UpdateVerification::UpdateVerification(MinisignPublicKey key, MinisignSignature signature)
    : m_key(key),
      m_signature(std::move(signature)),
      m_check(std::make_unique<SignedDataCheck>(m_key.key, m_signature.signature, m_signature.algorithm)) {}

UpdateResult<UpdateVerification> UpdateVerification::prepare(const AvailableUpdate& update) {
    auto key_text = decode_file_text(update.pubkey);
    if (!key_text) return Unexpected<UpdateError>(key_text.error());
    auto signature_text = decode_file_text(update.signature);
    if (!signature_text) return Unexpected<UpdateError>(signature_text.error());
    auto key = parse_public_key(*key_text);
    if (!key) return Unexpected<UpdateError>(key.error());
    auto signature = parse_signature(*signature_text);
    if (!signature) return Unexpected<UpdateError>(signature.error());
    return UpdateVerification(*key, std::move(*signature));
}

Expected<void, UpdateError> UpdateVerification::finish(const AvailableUpdate& update) {
    // A key-identifier mismatch gets its own error, reported before any cryptographic check runs.
    if (m_key.key_id != m_signature.key_id) return Unexpected<UpdateError>(errors::different_key());
    // Both signatures must pass. m_check->finish is meaningful only after every piece of the data
    // has gone through update.
    if (!verify_global_signature(m_key, m_signature) || !m_check->finish()) {
        return Unexpected<UpdateError>(errors::verification_failed());
    }
    if (const auto signed_version = signed_version_field(m_signature.trusted_comment)) {
        if (!same_release(*signed_version, update.version)) {
            return Unexpected<UpdateError>(errors::signed_version_mismatch(*signed_version, update.version));
        }
    } else if (update.require_signed_version) {
        return Unexpected<UpdateError>(errors::signed_version_missing());
    }
    return {};
}

Expected<void, UpdateError> verify_update(const AvailableUpdate& update, const ByteChunks& data) {
    auto verification = UpdateVerification::prepare(update);
    if (!verification) return Unexpected<UpdateError>(verification.error());
    for (const auto piece : data.pieces()) verification->update(piece);
    return verification->finish(update);
}

}  // namespace quorvel::update
