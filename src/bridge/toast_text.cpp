#include "bridge/toast_text.h"

#include "core/utf8.h"

namespace quorvel {

std::string toast_body(std::string_view body, BodyFormat format) {
    std::string text = to_valid_utf8(body);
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
