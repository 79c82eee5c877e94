#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::update {

// The names a server certificate is issued for, as its fields hold them.
struct CertificateNames {
    bool has_alt_names = false;                           // the subject alternative name extension is present
    std::vector<std::string> dns_names;                   // its dNSName entries
    std::vector<std::vector<std::uint8_t>> ip_addresses;  // its iPAddress entries (4 or 16 bytes)
    std::vector<std::string> common_names;                // the subject's common names
};

// Whether a certificate with these names is one for `host`, the host of an address in ASCII
// (a DNS name in A-labels, a dotted IPv4 address, or an IPv6 address with or without its
// brackets). A DNS host matches a dNSName, or, only where the certificate has no alternative
// names at all, a common name; an IP host matches an iPAddress entry and nothing else.
// Case is ignored and one trailing dot of the host is too. A wildcard is allowed only as the
// whole left-most label of a name with at least three labels ("*.example.com", never "*.com",
// "*", "*.*.com" or "d*.example.com"), and stands for exactly one label of the host.
bool certificate_names_match(std::string_view host, const CertificateNames& names);

}  // namespace quorvel::update
