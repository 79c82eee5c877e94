/*
 * Builds an update-check address by substituting four values into a template. Each placeholder is
 * replaced first in its percent-encoded form, then in its literal brace form. The version value is
 * percent-encoded beforehand by encode_version_for_url.
 */
#include "update/endpoint.h"

#include <utility>

namespace quorvel::update {
namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    // The search resumes after the inserted text, so a value that contains the placeholder is not
    // replaced again and the loop ends.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

}  // namespace

std::string encode_version_for_url(std::string_view text) {
    static constexpr char k_hex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // A space (0x20) passes through unchanged, while "1.0+b" becomes "1.0%2Bb".
        if (byte < 0x20 || byte >= 0x7f || c == '+') {
            out += '%';
            out += k_hex[byte >> 4];
            out += k_hex[byte & 0xf];
        } else {
            out += c;
        }
    }
    return out;
}

std::string fill_endpoint_template(std::string url, const EndpointValues& values) {
    const std::pair<std::string_view, const std::string*> replacements[] = {
        {"%7B%7Bcurrent_version%7D%7D", &values.current_version},
        {"%7B%7Btarget%7D%7D", &values.target},
        {"%7B%7Barch%7D%7D", &values.arch},
        {"%7B%7Bbundle_type%7D%7D", &values.bundle_type},
        {"{{current_version}}", &values.current_version},
        {"{{target}}", &values.target},
        {"{{arch}}", &values.arch},
        {"{{bundle_type}}", &values.bundle_type},
    };
    // Replacements run in array order over the whole address, so text inserted by an earlier one
    // can be matched by a later placeholder.
    for (const auto& [placeholder, value] : replacements) replace_all(url, placeholder, *value);
    return url;
}

}  // namespace quorvel::update
