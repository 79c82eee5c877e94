#pragma once
#include <string>
#include <string_view>

#include "core/version.h"

namespace quorvel::update {

// Percent-encodes bytes below 0x20, 0x7F, bytes above 0x7F and "+".
std::string encode_version_for_url(std::string_view text);

struct EndpointValues {
    std::string current_version;  // already encoded
    std::string target;           // the operating-system word or the explicit platform key
    std::string arch;
    std::string bundle_type;  // "unknown" when not known
};

// Replaces the placeholders, encoded forms first, in the fixed order.
std::string fill_endpoint_template(std::string url, const EndpointValues& values);

}  // namespace quorvel::update
