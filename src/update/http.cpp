/*
 * Small helpers for update requests: the User-Agent text, a header lookup that ignores letter
 * case, and the message prefix for each failure stage.
 */
#include "update/http.h"

#include <algorithm>

namespace quorvel::update {

std::string user_agent(std::string_view program_version) {
    return "quorvel-updater/" + std::string(program_version);
}

bool has_header(const Headers& headers, std::string_view name) {
    // Folds only ASCII letters; giving both ranges to std::equal makes names of different lengths
    // unequal.
    const auto same = [](std::string_view a, std::string_view b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
            const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
            return lower(x) == lower(y);
        });
    };
    return std::any_of(headers.begin(), headers.end(), [&](const auto& header) { return same(header.first, name); });
}

std::string_view failure_text(HttpFailureStage stage) {
    switch (stage) {
        case HttpFailureStage::setup:
            return "error building the HTTP client";
        case HttpFailureStage::send:
            return "error sending request";
        case HttpFailureStage::body:
            return "error decoding response body";
    }
    // Reached only for a stage value outside the enumerators, and gives the same text as send.
    return "error sending request";
}

}  // namespace quorvel::update
