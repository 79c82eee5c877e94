#pragma once
#include <string>
#include <string_view>

#include "core/expected.h"

namespace quorvel::update {

// Standard alphabet with padding, strictly: the error is one of
// "Invalid symbol {byte}, offset {n}.", "Invalid input length.",
// "Invalid last symbol {byte}, offset {n}." or "Invalid padding.".
Expected<std::string, std::string> decode_base64(std::string_view text);

}  // namespace quorvel::update
