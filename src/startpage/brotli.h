/*
 * Declares decoding of a whole in-memory Brotli stream into a string.
 */
#pragma once
#include <cstdint>
#include <span>
#include <string>

#include "core/error.h"

namespace quorvel::startpage {

Result<std::string> brotli_decompress(std::span<const std::uint8_t> compressed);

}  // namespace quorvel::startpage
