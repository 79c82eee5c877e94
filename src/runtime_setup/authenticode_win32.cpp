/*
 * Reads a file's Authenticode signature in two passes. WinVerifyTrust first checks the signature
 * against the file and keeps its state open, and TrustState closes that state on every return.
 * When the status is zero, the first signer's own certificate is taken from that state. Its
 * subject names are read, and its chain is built again over the stores the file carries, for code
 * signing, at the signer's verify-as-of time. chain_error_text turns what is left of that chain's
 * error bits into words.
 */
#include "runtime_setup/authenticode_win32.h"

// after windows.h
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <cstdio>
#include <memory>

#include "core/wide_text.h"

namespace quorvel::runtime_setup {
namespace {

// The header spells these codes as plain numbers so signature_refusal.cpp can switch on them
// without the SDK's trust headers; these checks stop the build if any of them drifts from the
// SDK's value.
static_assert(k_trust_no_signature == static_cast<std::uint32_t>(TRUST_E_NOSIGNATURE));
static_assert(k_trust_subject_form_unknown == static_cast<std::uint32_t>(TRUST_E_SUBJECT_FORM_UNKNOWN));
static_assert(k_trust_bad_digest == static_cast<std::uint32_t>(TRUST_E_BAD_DIGEST));
static_assert(k_trust_untrusted_root == static_cast<std::uint32_t>(CERT_E_UNTRUSTEDROOT));
static_assert(k_trust_chaining == static_cast<std::uint32_t>(CERT_E_CHAINING));
static_assert(k_trust_explicit_distrust == static_cast<std::uint32_t>(TRUST_E_EXPLICIT_DISTRUST));
static_assert(k_trust_expired == static_cast<std::uint32_t>(CERT_E_EXPIRED));
static_assert(k_trust_revoked == static_cast<std::uint32_t>(CERT_E_REVOKED));

// Lets a unique_ptr free a built chain when chain_refusal returns.
struct ChainDeleter {
    void operator()(const CERT_CHAIN_CONTEXT* chain) const noexcept { CertFreeCertificateChain(chain); }
};
// Lets a unique_ptr close the collection store opened in chain_refusal.
struct StoreDeleter {
    void operator()(void* store) const noexcept { CertCloseStore(store, 0); }
};

// Closes WinVerifyTrust's state however the reading ends.
class TrustState {
public:
    // Holds references, so the WINTRUST_DATA and GUID must outlive it; in read_signature both are
    // locals declared before it.
    TrustState(WINTRUST_DATA& data, GUID& action) : m_data(data), m_action(action) {}
    // Calls WinVerifyTrust again in close mode on the same data, which releases hWVTStateData; it
    // is made right after the verify call, so the state is released even when that call fails.
    ~TrustState() {
        m_data.dwStateAction = WTD_STATEACTION_CLOSE;
        WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &m_action, &m_data);
    }
    TrustState(const TrustState&) = delete;
    TrustState& operator=(const TrustState&) = delete;

private:
    WINTRUST_DATA& m_data;
    GUID& m_action;
};

// An unknown revocation status passes (offline, or no list at hand), as with the update road's
// server certificates; a revoked certificate does not.
constexpr DWORD k_accepted_chain_errors = CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION;

// Checks run in order and the first match wins: a chain with both an untrusted root and an expired
// certificate is reported as not issued by a trusted authority.
std::string chain_error_text(DWORD errors) {
    // Example: a chain whose only bits are the two revocation bits above becomes 0 here and counts
    // as trusted.
    errors &= ~k_accepted_chain_errors;
    if (errors == 0) return {};
    if (errors & (CERT_TRUST_IS_PARTIAL_CHAIN | CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_IS_CYCLIC |
                  CERT_TRUST_IS_EXPLICIT_DISTRUST)) {
        return "its signer's certificate is not issued by a trusted authority";
    }
    if (errors & CERT_TRUST_IS_NOT_SIGNATURE_VALID) return "its signer's certificate's signature is not valid";
    if (errors & CERT_TRUST_IS_NOT_TIME_VALID) return "its signer's certificate was not valid when it signed";
    if (errors & CERT_TRUST_IS_REVOKED) return "its signer's certificate was revoked";
    if (errors & CERT_TRUST_IS_NOT_VALID_FOR_USAGE) return "its signer's certificate is not for code signing";
    // Any other bit set, such as a name constraint error, is shown as the remaining mask in hex.
    char text[64];
    std::snprintf(text, sizeof text, "its signer's certificate chain has errors (0x%08lx)",
                  static_cast<unsigned long>(errors));
    return text;
}

// CERT_NAME_ATTR_TYPE takes the attribute's OID as its type parameter. Names longer than 255
// characters are cut, and the zeroed buffer makes a missing attribute an empty string, which then
// fails the publisher match.
std::string subject_attribute(const CERT_CONTEXT* certificate, const char* oid) {
    wchar_t text[256] = {};
    CertGetNameStringW(certificate, CERT_NAME_ATTR_TYPE, 0, const_cast<char*>(oid), text, 256);
    return utf8_from_wide(text);
}

// Gives an empty string when the rebuilt chain has no errors beyond the accepted revocation bits;
// otherwise it gives the words of the first failing case.
std::string chain_refusal(const CRYPT_PROVIDER_DATA& provider, const CRYPT_PROVIDER_SGNR& signer,
                          const CERT_CONTEXT* certificate) {
    // The certificates the file carries, and the system's stores WinVerifyTrust opened.
    const std::unique_ptr<void, StoreDeleter> carried(CertOpenStore(CERT_STORE_PROV_COLLECTION, 0, 0, 0, nullptr));
    if (!carried) return "its signer's certificates could not be read";
    // The collection lets chain building find intermediate certificates that exist only inside the
    // file.
    for (DWORD i = 0; i < provider.chStores; ++i) CertAddStoreToCollection(carried.get(), provider.pahStores[i], 0, 0);

    LPSTR code_signing[] = {const_cast<LPSTR>(szOID_PKIX_KP_CODE_SIGNING)};
    CERT_CHAIN_PARA parameters{};
    parameters.cbSize = sizeof parameters;
    parameters.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
    parameters.RequestedUsage.Usage.cUsageIdentifier = 1;
    parameters.RequestedUsage.Usage.rgpszUsageIdentifier = code_signing;
    // Copied because CertGetCertificateChain takes a non-const time pointer.
    FILETIME when = signer.sftVerifyAsOf;
    const CERT_CHAIN_CONTEXT* built = nullptr;
    if (!CertGetCertificateChain(nullptr, certificate, &when, carried.get(), &parameters,
                                 CERT_CHAIN_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT, nullptr, &built)) {
        return "its signer's certificate chain could not be built";
    }
    // Freed whichever way this function returns.
    const std::unique_ptr<const CERT_CHAIN_CONTEXT, ChainDeleter> chain(built);
    return chain_error_text(chain->TrustStatus.dwErrorStatus);
}

}  // namespace

SignatureFacts read_signature(const std::wstring& path, HANDLE file) {
    WINTRUST_FILE_INFO file_info{};
    file_info.cbStruct = sizeof file_info;
    file_info.pcwszFilePath = path.c_str();
    // With both a path and an open handle given, WinVerifyTrust reads the handle that the caller
    // keeps open.
    file_info.hFile = file;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    WINTRUST_DATA data{};
    data.cbStruct = sizeof data;
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_NONE;  // revocation is asked of the chain below
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file_info;
    // Verify mode leaves the provider state open so the signer and its certificate can be read
    // below.
    data.dwStateAction = WTD_STATEACTION_VERIFY;

    SignatureFacts facts;
    // The signed result is cast so that HRESULTs such as TRUST_E_BAD_DIGEST compare equal to the
    // header's unsigned constants.
    facts.trust_status =
        static_cast<std::uint32_t>(WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data));
    const TrustState state(data, action);
    // On a nonzero status only trust_status is set; signature_refusal reports it before looking at
    // anything else.
    if (facts.trust_status != 0) return facts;

    const CRYPT_PROVIDER_DATA* provider = WTHelperProvDataFromStateData(data.hWVTStateData);
    // Index 0 is the primary signer, and for it index 0 is the signer's own certificate.
    const CRYPT_PROVIDER_SGNR* signer =
        provider ? WTHelperGetProvSignerFromChain(const_cast<CRYPT_PROVIDER_DATA*>(provider), 0, FALSE, 0) : nullptr;
    const CRYPT_PROVIDER_CERT* leaf =
        signer ? WTHelperGetProvCertFromChain(const_cast<CRYPT_PROVIDER_SGNR*>(signer), 0) : nullptr;
    if (leaf == nullptr || leaf->pCert == nullptr) {
        facts.chain_refusal = "its signer's certificate could not be read";
        return facts;
    }
    facts.signer_organization = subject_attribute(leaf->pCert, szOID_ORGANIZATION_NAME);
    facts.signer_common_name = subject_attribute(leaf->pCert, szOID_COMMON_NAME);
    // A non-null leaf means provider and signer were non-null too, so both can be dereferenced
    // here.
    facts.chain_refusal = chain_refusal(*provider, *signer, leaf->pCert);
    return facts;
}

}  // namespace quorvel::runtime_setup
