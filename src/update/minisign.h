#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "update/update_error.h"

namespace quorvel::update {

using KeyId = std::array<std::uint8_t, 8>;

struct MinisignPublicKey {
    KeyId key_id{};
    std::array<std::uint8_t, 32> key{};
};

enum class SignatureAlgorithm {
    legacy,    // "Ed": Ed25519 over the data itself
    prehashed  // "ED": Ed25519 over the BLAKE2b-512 hash of the data
};

struct MinisignSignature {
    SignatureAlgorithm algorithm = SignatureAlgorithm::prehashed;
    KeyId key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;  // without its "trusted comment: " prefix
    std::array<std::uint8_t, 64> global_signature{};
};

// Parse the text of a minisign public-key file and signature file. Errors are
// `bad_signature`: invalid encoding or unsupported algorithm.
UpdateResult<MinisignPublicKey> parse_public_key(std::string_view file_text);
UpdateResult<MinisignSignature> parse_signature(std::string_view file_text);

// The global signature over the signature bytes followed by the trusted comment.
bool verify_global_signature(const MinisignPublicKey& key, const MinisignSignature& signature);

// Checks the key identifier, the global signature over signature and trusted
// comment, then the signature over the data, given as consecutive pieces.
Expected<void, UpdateError> verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                                            std::span<const std::span<const std::byte>> data);

}  // namespace quorvel::update
