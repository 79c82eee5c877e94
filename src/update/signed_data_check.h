#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include <sodium.h>

#include "update/minisign.h"

namespace quorvel::update {

// Verifies an Ed25519 minisign signature over data fed in pieces, so that no
// contiguous copy of the data is needed. Prehashed signatures hash the data
// with BLAKE2b-512; legacy ones hash R || A || data with SHA-512 as Ed25519
// does internally, and finish with the same group equation libsodium checks.
class SignedDataCheck {
public:
    SignedDataCheck(const std::array<std::uint8_t, 32>& public_key, const std::array<std::uint8_t, 64>& signature,
                    SignatureAlgorithm algorithm);

    void update(std::span<const std::byte> piece);
    bool finish();

private:
    bool finish_legacy();

    std::array<std::uint8_t, 32> m_public_key;
    std::array<std::uint8_t, 64> m_signature;
    SignatureAlgorithm m_algorithm;
    bool m_ready = false;
    crypto_hash_sha512_state m_sha512{};
    crypto_generichash_state m_blake2b{};
};

}  // namespace quorvel::update
