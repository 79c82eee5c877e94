/*
 * Checks a minisign signature over data that arrives in pieces: the constructor seeds the hash,
 * update feeds it, and finish ends the check once. m_ready gates both update and finish. It stays
 * false when libsodium or the hash fails to start, and the first finish clears it, so any later
 * update does nothing and any later finish returns false. Prehashed signatures hand a BLAKE2b-512
 * digest to libsodium's own Ed25519 check, while legacy ones are checked against the group
 * equation from the running SHA-512 state.
 */
#include "update/signed_data_check.h"

#include <cstring>

namespace quorvel::update {
namespace {

const unsigned char* bytes_of(std::span<const std::byte> piece) {
    return reinterpret_cast<const unsigned char*>(piece.data());
}

}  // namespace

SignedDataCheck::SignedDataCheck(const std::array<std::uint8_t, 32>& public_key,
                                 const std::array<std::uint8_t, 64>& signature, SignatureAlgorithm algorithm)
    : m_public_key(public_key), m_signature(signature), m_algorithm(algorithm) {
    // sodium_init returns 0 on its first success, 1 when libsodium was already set up, and -1 on
    // failure; only failure leaves m_ready false.
    if (sodium_init() < 0) return;
    if (algorithm == SignatureAlgorithm::prehashed) {
        // An unkeyed BLAKE2b with the largest output, 64 bytes, is the digest a prehashed
        // signature covers.
        m_ready = crypto_generichash_init(&m_blake2b, nullptr, 0, crypto_generichash_BYTES_MAX) == 0;
    } else {
        m_ready = crypto_hash_sha512_init(&m_sha512) == 0;
        // Ed25519 hashes R || A || M. Feeding R (the first half of the signature) and then A here
        // lets update append M as it arrives.
        crypto_hash_sha512_update(&m_sha512, m_signature.data(), 32);  // R
        crypto_hash_sha512_update(&m_sha512, m_public_key.data(), m_public_key.size());
    }
}

void SignedDataCheck::update(std::span<const std::byte> piece) {
    if (!m_ready) return;
    if (m_algorithm == SignatureAlgorithm::prehashed) {
        crypto_generichash_update(&m_blake2b, bytes_of(piece), piece.size());
    } else {
        crypto_hash_sha512_update(&m_sha512, bytes_of(piece), piece.size());
    }
}

bool SignedDataCheck::finish() {
    if (!m_ready) return false;
    m_ready = false;
    if (m_algorithm == SignatureAlgorithm::legacy) return finish_legacy();
    unsigned char hash[crypto_generichash_BYTES_MAX];
    if (crypto_generichash_final(&m_blake2b, hash, sizeof hash) != 0) return false;
    return crypto_sign_verify_detached(m_signature.data(), hash, sizeof hash, m_public_key.data()) == 0;
}

// Accepts exactly when [S]B = R + [h]A with h = SHA-512(R || A || M) mod L,
// S canonical and R, A valid points of the prime-order group.
bool SignedDataCheck::finish_legacy() {
    const unsigned char* r = m_signature.data();
    const unsigned char* s = m_signature.data() + 32;
    unsigned char digest[crypto_hash_sha512_BYTES];
    crypto_hash_sha512_final(&m_sha512, digest);

    // S is zero-extended to the 64 bytes the reduce function takes, then reduced mod L. If
    // reduction changed it, S was at least L, and the signature is refused as non-canonical.
    unsigned char wide[crypto_core_ed25519_NONREDUCEDSCALARBYTES] = {};
    std::memcpy(wide, s, 32);
    unsigned char reduced[crypto_core_ed25519_SCALARBYTES];
    crypto_core_ed25519_scalar_reduce(reduced, wide);
    if (std::memcmp(reduced, s, 32) != 0) return false;  // S >= L
    if (crypto_core_ed25519_is_valid_point(r) != 1) return false;

    unsigned char h[crypto_core_ed25519_SCALARBYTES];
    // h is the 64-byte SHA-512 digest reduced to a scalar mod L.
    crypto_core_ed25519_scalar_reduce(h, digest);
    unsigned char s_b[32];
    unsigned char h_a[32];
    unsigned char expected_r[32];
    // The noclamp forms use the scalars exactly as given. libsodium returns non-zero for an
    // invalid point or an identity result, and either one refuses the signature.
    if (crypto_scalarmult_ed25519_base_noclamp(s_b, s) != 0) return false;
    if (crypto_scalarmult_ed25519_noclamp(h_a, h, m_public_key.data()) != 0) return false;
    // [S]B - [h]A must equal R for the signature to hold.
    if (crypto_core_ed25519_sub(expected_r, s_b, h_a) != 0) return false;
    // crypto_verify_32 compares the 32 bytes in constant time.
    return crypto_verify_32(expected_r, r) == 0;
}

}  // namespace quorvel::update
