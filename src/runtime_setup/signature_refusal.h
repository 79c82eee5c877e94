#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace quorvel::runtime_setup {

// The publisher whose signature a downloaded WebView2 Runtime installer must carry: both the
// organisation and the common name of the signing certificate's subject, exactly.
inline constexpr std::string_view k_runtime_publisher = "Microsoft Corporation";

// What the system reports about a downloaded file's Authenticode signature.
struct SignatureFacts {
    std::uint32_t trust_status = 0;  // WinVerifyTrust's answer: 0 when signature and file agree
    std::string chain_refusal;       // why the signer's chain is not trusted for code signing; empty when it is
    std::string signer_organization;
    std::string signer_common_name;
};

// WinVerifyTrust answers that get words of their own.
inline constexpr std::uint32_t k_trust_no_signature = 0x800B0100;          // TRUST_E_NOSIGNATURE
inline constexpr std::uint32_t k_trust_subject_form_unknown = 0x800B0003;  // TRUST_E_SUBJECT_FORM_UNKNOWN
inline constexpr std::uint32_t k_trust_bad_digest = 0x80096010;            // TRUST_E_BAD_DIGEST
inline constexpr std::uint32_t k_trust_untrusted_root = 0x800B0109;        // CERT_E_UNTRUSTEDROOT
inline constexpr std::uint32_t k_trust_chaining = 0x800B010A;              // CERT_E_CHAINING
inline constexpr std::uint32_t k_trust_explicit_distrust = 0x800B0111;     // TRUST_E_EXPLICIT_DISTRUST
inline constexpr std::uint32_t k_trust_expired = 0x800B0101;               // CERT_E_EXPIRED
inline constexpr std::uint32_t k_trust_revoked = 0x800B010C;               // CERT_E_REVOKED

// Empty when the file may be run; otherwise why it must not, as words that follow
// "... was not run: ". The signer's names come from the file, so they are shown printable
// and short.
std::string signature_refusal(const SignatureFacts& facts);

}  // namespace quorvel::runtime_setup
