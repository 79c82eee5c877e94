/*
 * Decodes padded standard Base64 strictly. find_fault first checks the alphabet, the length, the
 * padding and the unused low bits, and produces the specific message the header lists. Only text
 * that passes is given to libsodium, which does the actual decoding.
 */
#include "update/base64.h"

#include <sodium.h>

#include <optional>

namespace quorvel::update {
namespace {

int symbol_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

std::string at(std::string_view what, char c, std::size_t offset) {
    // The byte is printed as an unsigned decimal number, so non-ASCII bytes show as 128 to 255.
    return std::string(what) + " " + std::to_string(static_cast<unsigned char>(c)) + ", offset " +
           std::to_string(offset) + ".";
}

// Why `text` is not strict padded Base64, or nothing when it is.
std::optional<std::string> find_fault(std::string_view text) {
    // body is everything up to the last non-'=' character. An '=' inside the body is therefore
    // reported as an invalid symbol, not as padding.
    const std::size_t body = text.find_last_not_of('=') == std::string_view::npos ? 0 : text.find_last_not_of('=') + 1;
    const std::size_t padding = text.size() - body;
    for (std::size_t i = 0; i < body; ++i) {
        if (symbol_value(text[i]) < 0) return at("Invalid symbol", text[i], i);
    }
    // tail counts the symbols in the last incomplete group of four. One symbol carries only 6
    // bits, too few for a byte.
    const std::size_t tail = body % 4;
    if (tail == 1) return "Invalid input length.";
    // Valid padding fills the last group to exactly four. For example, six symbols with two '='
    // give tail 2 and padding 2, which passes. Six symbols with one '=' give 3, which fails.
    if (padding > 2 || (padding == 0 && tail != 0) || (padding > 0 && tail + padding != 4)) return "Invalid padding.";
    // The bits the last symbol carries beyond the final byte must be zero.
    const int unused_mask = tail == 2 ? 0x0f : tail == 3 ? 0x03 : 0;
    if (tail != 0 && (symbol_value(text[body - 1]) & unused_mask) != 0) {
        return at("Invalid last symbol", text[body - 1], body - 1);
    }
    return std::nullopt;
}

}  // namespace

Expected<std::string, std::string> decode_base64(std::string_view text) {
    if (auto fault = find_fault(text)) return Unexpected<std::string>(std::move(*fault));
    // Every four symbols decode to at most three bytes, and the extra 3 bytes are slack for the
    // buffer size.
    std::string out(text.size() / 4 * 3 + 3, '\0');
    std::size_t length = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                          &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
        // find_fault has already passed the text, so any libsodium refusal is reported with the
        // padding message.
        return Unexpected<std::string>("Invalid padding.");
    }
    out.resize(length);
    return out;
}

}  // namespace quorvel::update
