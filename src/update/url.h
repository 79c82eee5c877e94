#pragma once
#include <string>
#include <string_view>

#include "core/expected.h"

namespace quorvel::update {

struct ParsedUrl {
    std::string text;    // normalised form, as requested
    std::string scheme;  // lower case
};

// Parses an absolute URL; the error is the URL parser's message.
Expected<ParsedUrl, std::string> parse_url(std::string_view text);

}  // namespace quorvel::update
