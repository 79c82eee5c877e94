/*
 * Checks or repairs UTF-8 with one scanner, sequence_length, which reads a lead byte and tests its
 * continuation bytes against the well-formed ranges. to_valid_utf8 copies each good sequence and
 * emits one U+FFFD per bad stretch, skipping by that stretch's length. is_valid_utf8 stops at the
 * first bad stretch.
 */
#include "core/utf8.h"

#include <cstdint>

namespace quorvel {
namespace {

constexpr std::string_view k_replacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence starting at `at`, or the length of its
// maximal subpart negated (at least 1) when it is ill-formed.
int sequence_length(std::string_view s, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
    const std::uint8_t lead = byte(at);
    // Bytes 0x80 to 0xC1 and 0xF5 to 0xFF never start a sequence, so each one counts as a single
    // bad byte.
    if (lead < 0x80) return 1;
    int needed = 0;
    std::uint8_t lower = 0x80;
    std::uint8_t upper = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        needed = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        needed = 2;
        // Narrowing the second byte's range rules out overlong forms (E0, F0), surrogates (ED) and
        // code points above U+10FFFF (F4).
        if (lead == 0xE0) lower = 0xA0;
        if (lead == 0xED) upper = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        needed = 3;
        if (lead == 0xF0) lower = 0x90;
        if (lead == 0xF4) upper = 0x8F;
    } else {
        return -1;
    }
    int seen = 1;
    for (int k = 0; k < needed; ++k) {
        const std::size_t i = at + static_cast<std::size_t>(seen);
        if (i >= s.size()) return -seen;
        const std::uint8_t b = byte(i);
        // Example: E0 80 fails at the second byte, which is below A0, and returns -1. E0 gets one
        // U+FFFD, and 80 is judged afresh and gets its own.
        if (b < lower || b > upper) return -seen;
        lower = 0x80;
        upper = 0xBF;
        ++seen;
    }
    return seen;
}

}  // namespace

std::string to_valid_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t at = 0;
    while (at < bytes.size()) {
        const int n = sequence_length(bytes, at);
        if (n > 0) {
            out.append(bytes.substr(at, static_cast<std::size_t>(n)));
            at += static_cast<std::size_t>(n);
        } else {
            out.append(k_replacement);
            // -n is at least 1, so the loop always advances.
            at += static_cast<std::size_t>(-n);
        }
    }
    return out;
}

bool is_valid_utf8(std::string_view bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
        const int n = sequence_length(bytes, at);
        if (n < 0) return false;
        at += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace quorvel
