#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace quorvel::runtime_setup {

// `text` as it may stand in the installer's log: printable ASCII only (anything else, such as
// a control character from a downloaded file's names, becomes '?'), cut to `limit`
// characters with "..." after a cut.
std::string log_text(std::string_view text, std::size_t limit);

}  // namespace quorvel::runtime_setup
