/*
 * Keeps printable ASCII and cuts long text; example: "a\nb" with limit 10 gives "a?b".
 */
#include "runtime_setup/log_text.h"

namespace quorvel::runtime_setup {

std::string log_text(std::string_view text, std::size_t limit) {
    std::string shown;
    // On a signed char, bytes from 0x80 up are negative and fail the test, so they also become
    // '?'.
    for (const char c : text.substr(0, limit)) shown += c >= 0x20 && c < 0x7f ? c : '?';
    if (text.size() > limit) shown += "...";
    return shown;
}

}  // namespace quorvel::runtime_setup
