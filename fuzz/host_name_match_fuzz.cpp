// A host and a server certificate's names, all from outside: a verdict, never a crash.
#include <cstdint>
#include <string>
#include <string_view>

#include "update/host_name_match.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Lines: the host, then the names; a name starting with '#' is an IP address's bytes,
    // with '=' a common name, any other a dNSName.
    std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto host_end = text.find('\n');
    const std::string_view host = text.substr(0, host_end);
    quorvel::update::CertificateNames names;
    names.has_alt_names = size % 2 == 0;
    text = host_end == std::string_view::npos ? std::string_view() : text.substr(host_end + 1);
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        if (line.starts_with('#')) {
            names.ip_addresses.emplace_back(line.begin() + 1, line.end());
        } else if (line.starts_with('=')) {
            names.common_names.emplace_back(line.substr(1));
        } else {
            names.dns_names.emplace_back(line);
        }
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    (void)quorvel::update::certificate_names_match(host, names);
    return 0;
}
