#pragma once
#include <string>
#include <string_view>

namespace quorvel {

// Returns the text with every ill-formed UTF-8 sequence replaced by U+FFFD,
// one replacement per maximal subpart (the Unicode and WHATWG decoder rule).
std::string to_valid_utf8(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

}  // namespace quorvel
