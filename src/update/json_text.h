#pragma once
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/expected.h"

namespace quorvel::update {

enum class DuplicateKeys { keep_last, refuse };

// Parses JSON text without throwing; the error is the reader's message.
Expected<nlohmann::json, std::string> parse_json_text(std::string_view text, DuplicateKeys duplicates);

}  // namespace quorvel::update
