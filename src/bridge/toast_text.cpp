/*
 * Prepares notification texts. It cuts page text to a byte limit at the start of a character and
 * makes it valid UTF-8. For markup bodies it also escapes "&", "<" and ">", which the server would
 * otherwise read as markup.
 */
#include "bridge/toast_text.h"

#include "core/utf8.h"

namespace quorvel {

std::string toast_text(std::string_view text, std::size_t max_bytes) {
    if (text.size() > max_bytes) {
        std::size_t end = max_bytes;
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
        text = text.substr(0, end);
    }
    return to_valid_utf8(text);
}

std::string toast_body(std::string_view body, BodyFormat format) {
    std::string text = toast_text(body, k_max_toast_body_bytes);
    if (format == BodyFormat::text) return text;
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            default:
                escaped.push_back(c);
        }
    }
    return escaped;
}

}  // namespace quorvel
