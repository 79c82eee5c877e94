/*
 * Collects the names a certificate is issued for through CryptoAPI: DNS names and raw IP address
 * bytes from the subject alternative name extension, and every common name in the subject. decode
 * wraps CryptDecodeObjectEx and hands the allocated result to a LocalFree deleter. If either the
 * extension or the subject cannot be decoded, the result is nothing rather than a partial list.
 */
#include "update/certificate_names_win32.h"

#include <memory>
#include <string>

#include "core/wide_text.h"

namespace quorvel::update {
namespace {

struct LocalDeleter {
    // With CRYPT_DECODE_ALLOC_FLAG and no decode parameters, CryptoAPI allocates the result with
    // LocalAlloc, so LocalFree releases it.
    void operator()(void* memory) const noexcept { LocalFree(memory); }
};

template <class Decoded>
std::unique_ptr<Decoded, LocalDeleter> decode(LPCSTR structure, const BYTE* bytes, DWORD size) {
    void* decoded = nullptr;
    DWORD decoded_size = 0;
    if (!CryptDecodeObjectEx(X509_ASN_ENCODING, structure, bytes, size, CRYPT_DECODE_ALLOC_FLAG, nullptr, &decoded,
                             &decoded_size)) {
        return nullptr;
    }
    return std::unique_ptr<Decoded, LocalDeleter>(static_cast<Decoded*>(decoded));
}

bool read_alt_names(const CERT_INFO& info, CertificateNames& names) {
    const CERT_EXTENSION* extension = CertFindExtension(szOID_SUBJECT_ALT_NAME2, info.cExtension, info.rgExtension);
    // A certificate without the extension is not a failure, and has_alt_names stays false.
    if (extension == nullptr) return true;
    // The flag is set before decoding, but a failed decode returns false and the whole result is
    // dropped.
    names.has_alt_names = true;
    const auto alt_names =
        decode<CERT_ALT_NAME_INFO>(X509_ALTERNATE_NAME, extension->Value.pbData, extension->Value.cbData);
    if (!alt_names) return false;
    for (DWORD i = 0; i < alt_names->cAltEntry; ++i) {
        const CERT_ALT_NAME_ENTRY& entry = alt_names->rgAltEntry[i];
        // Other kinds of alternative name are skipped, as are DNS entries with a null pointer.
        if (entry.dwAltNameChoice == CERT_ALT_NAME_DNS_NAME && entry.pwszDNSName != nullptr) {
            names.dns_names.push_back(utf8_from_wide(entry.pwszDNSName));
        } else if (entry.dwAltNameChoice == CERT_ALT_NAME_IP_ADDRESS) {
            const BYTE* bytes = entry.IPAddress.pbData;
            // The address is kept as raw bytes of the length the entry gives, with no conversion
            // to text.
            names.ip_addresses.emplace_back(bytes, bytes + entry.IPAddress.cbData);
        }
    }
    return true;
}

bool read_common_names(const CERT_INFO& info, CertificateNames& names) {
    const auto subject = decode<CERT_NAME_INFO>(X509_NAME, info.Subject.pbData, info.Subject.cbData);
    if (!subject) return false;
    for (DWORD i = 0; i < subject->cRDN; ++i) {
        CERT_RDN& rdn = subject->rgRDN[i];
        for (DWORD j = 0; j < rdn.cRDNAttr; ++j) {
            CERT_RDN_ATTR& attribute = rdn.rgRDNAttr[j];
            // Only common name attributes are kept. Several of them, across any RDNs, are all
            // added in subject order.
            if (std::string_view(attribute.pszObjId) != szOID_COMMON_NAME) continue;
            // A first call with no buffer returns the needed length including the terminating
            // zero, and the second call fills the buffer.
            const DWORD length = CertRDNValueToStrW(attribute.dwValueType, &attribute.Value, nullptr, 0);
            std::wstring value(length, L'\0');
            CertRDNValueToStrW(attribute.dwValueType, &attribute.Value, value.data(), length);
            value.resize(length > 0 ? length - 1 : 0);  // without its terminating zero
            names.common_names.push_back(utf8_from_wide(value));
        }
    }
    return true;
}

}  // namespace

std::optional<CertificateNames> certificate_names(const CERT_CONTEXT& certificate) {
    CertificateNames names;
    // Alt names are read first, and the short-circuit skips the subject once they fail.
    if (!read_alt_names(*certificate.pCertInfo, names) || !read_common_names(*certificate.pCertInfo, names)) {
        return std::nullopt;
    }
    return names;
}

}  // namespace quorvel::update
