#pragma once
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/glob.h"

namespace quorvel {

// An address pattern in the URL Pattern form "scheme://host[:port]/path[?query][#fragment]".
// Scheme, host and port match exactly (an empty port only the default one); path,
// query and fragment are "*"-wildcard texts, "*" where the pattern leaves them out.
class AddressPattern {
public:
    static Result<AddressPattern> compile(std::string_view text);

    // `address` is an absolute, normalised URL.
    bool matches(std::string_view address) const;
    const std::string& text() const { return m_text; }

private:
    AddressPattern() = default;
    std::string m_text, m_scheme, m_host, m_port;
    Glob m_path = *Glob::compile("*"), m_query = *Glob::compile("*"), m_fragment = *Glob::compile("*");
};

struct UrlParts {
    std::string scheme, host, port, path, query, fragment;
};

// Splits an absolute URL; false if it has no "scheme://".
bool split_url(std::string_view url, UrlParts& parts);

}  // namespace quorvel
