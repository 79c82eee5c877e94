/*
 * Reads minisign public-key and signature files and verifies data with them using libsodium's
 * Ed25519. Parsing splits the text into lines, decodes the Base64 lines to exact lengths, and
 * copies the algorithm tag, key identifier and key or signature from fixed offsets. Verification
 * first compares key identifiers, then checks the global signature over the signature and trusted
 * comment. Only after that does it stream the data pieces through SignedDataCheck.
 */
#include "update/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "update/base64.h"
#include "update/signed_data_check.h"

namespace quorvel::update {
namespace {

constexpr std::string_view k_untrusted_prefix = "untrusted comment: ";
constexpr std::string_view k_trusted_prefix = "trusted comment: ";

// Splits on newlines and drops one trailing carriage return from each line. The text after the
// last newline is kept too, so "a\nb\n" gives a, b and an empty line.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (true) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) return lines;
        text.remove_prefix(end + 1);
    }
}

// A Base64 line of exactly `size` bytes once decoded.
std::optional<std::string> decode_line(std::string_view line, std::size_t size) {
    // Only trailing spaces and tabs are trimmed. An all-blank line decodes as empty and so fails
    // any nonzero size.
    const std::size_t end = line.find_last_not_of(" \t");
    auto decoded = decode_base64(end == std::string_view::npos ? std::string_view{} : line.substr(0, end + 1));
    if (!decoded || decoded->size() != size) return std::nullopt;
    return std::move(*decoded);
}

template <std::size_t N>
void copy_bytes(std::array<std::uint8_t, N>& out, std::string_view from) {
    // Callers pass substrings of a line that was decoded to its exact size, so `from` holds at
    // least N bytes at each call here.
    std::memcpy(out.data(), from.data(), N);
}

}  // namespace

UpdateResult<MinisignPublicKey> parse_public_key(std::string_view file_text) {
    const auto lines = split_lines(file_text);
    if (lines.size() < 2 || !lines[0].starts_with(k_untrusted_prefix)) {
        return Unexpected<UpdateError>(errors::invalid_encoding());
    }
    // The 42 bytes are a two-byte algorithm tag, the 8-byte key identifier at offset 2 and the
    // 32-byte key at offset 10.
    const auto bytes = decode_line(lines[1], 42);
    if (!bytes) return Unexpected<UpdateError>(errors::invalid_encoding());
    if ((*bytes)[0] != 'E' || ((*bytes)[1] != 'd' && (*bytes)[1] != 'D')) {
        return Unexpected<UpdateError>(errors::unsupported_algorithm());
    }
    MinisignPublicKey key;
    copy_bytes(key.key_id, std::string_view(*bytes).substr(2, 8));
    copy_bytes(key.key, std::string_view(*bytes).substr(10, 32));
    return key;
}

UpdateResult<MinisignSignature> parse_signature(std::string_view file_text) {
    const auto lines = split_lines(file_text);
    if (lines.size() < 4 || !lines[0].starts_with(k_untrusted_prefix)) {
        return Unexpected<UpdateError>(errors::invalid_encoding());
    }
    // The 74 bytes are the algorithm tag, the 8-byte key identifier, then the 64-byte signature at
    // offset 10. The text of the first line after its prefix is never read.
    const auto signature_line = decode_line(lines[1], 74);
    if (!signature_line) return Unexpected<UpdateError>(errors::invalid_encoding());
    const std::string_view bytes = *signature_line;
    if (bytes[0] != 'E' || (bytes[1] != 'd' && bytes[1] != 'D')) {
        return Unexpected<UpdateError>(errors::unsupported_algorithm());
    }
    const auto global = decode_line(lines[3], 64);
    if (!lines[2].starts_with(k_trusted_prefix) || !global) return Unexpected<UpdateError>(errors::invalid_encoding());

    MinisignSignature signature;
    // A lowercase d selects the legacy form and an uppercase D the prehashed one.
    signature.algorithm = bytes[1] == 'd' ? SignatureAlgorithm::legacy : SignatureAlgorithm::prehashed;
    copy_bytes(signature.key_id, bytes.substr(2, 8));
    copy_bytes(signature.signature, bytes.substr(10, 64));
    signature.trusted_comment = std::string(lines[2].substr(k_trusted_prefix.size()));
    copy_bytes(signature.global_signature, *global);
    return signature;
}

bool verify_global_signature(const MinisignPublicKey& key, const MinisignSignature& signature) {
    // sodium_init reports failure with a negative value. Repeated calls are accepted, so it runs
    // on every check.
    if (sodium_init() < 0) return false;
    std::vector<unsigned char> message(signature.signature.begin(), signature.signature.end());
    message.insert(message.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
    return crypto_sign_verify_detached(signature.global_signature.data(), message.data(), message.size(),
                                       key.key.data()) == 0;
}

Expected<void, UpdateError> verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                                            std::span<const std::span<const std::byte>> data) {
    // A key identifier mismatch is reported as its own error, before any cryptographic work.
    if (key.key_id != signature.key_id) return Unexpected<UpdateError>(errors::different_key());
    if (!verify_global_signature(key, signature)) return Unexpected<UpdateError>(errors::verification_failed());

    SignedDataCheck check(key.key, signature.signature, signature.algorithm);
    for (const auto piece : data) check.update(piece);
    if (!check.finish()) return Unexpected<UpdateError>(errors::verification_failed());
    return {};
}

}  // namespace quorvel::update
