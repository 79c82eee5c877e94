/*
 * Turns SignatureFacts into the words for refusing a file. The checks run in order: the trust
 * status, then the chain refusal, then the signer's names. The first one that fails gives the
 * reason. The file may run only when all three pass.
 */
#include "runtime_setup/signature_refusal.h"

#include <cstdio>

#include "runtime_setup/log_text.h"

namespace quorvel::runtime_setup {
namespace {

// Signer names come from the file, so each is cut to 80 printable characters before it is shown.
constexpr std::size_t k_shown_name = 80;

std::string shown(std::string_view name) {
    return log_text(name, k_shown_name);
}

// Known codes get plain words; any other status is shown in hex, such as "(0x800B0004)".
std::string trust_refusal(std::uint32_t status) {
    switch (status) {
        case k_trust_no_signature:
        case k_trust_subject_form_unknown:
            return "it is not a signed program";
        case k_trust_bad_digest:
            return "it was changed after it was signed";
        case k_trust_untrusted_root:
        case k_trust_chaining:
        case k_trust_explicit_distrust:
            return "its signer is not trusted";
        case k_trust_expired:
            return "its signer's certificate has expired";
        case k_trust_revoked:
            return "its signer's certificate was revoked";
        default: {
            char text[64];
            std::snprintf(text, sizeof text, "its signature is not valid (0x%08X)", static_cast<unsigned>(status));
            return text;
        }
    }
}

}  // namespace

std::string signature_refusal(const SignatureFacts& facts) {
    if (facts.trust_status != 0) return trust_refusal(facts.trust_status);
    if (!facts.chain_refusal.empty()) return facts.chain_refusal;
    // Both names must equal k_runtime_publisher exactly: a matching organisation with a different
    // common name is still refused.
    if (facts.signer_organization != k_runtime_publisher || facts.signer_common_name != k_runtime_publisher) {
        return "it is signed by \"" + shown(facts.signer_common_name) + "\" of \"" + shown(facts.signer_organization) +
               "\", not by " + std::string(k_runtime_publisher);
    }
    return {};
}

}  // namespace quorvel::runtime_setup
