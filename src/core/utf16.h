#pragma once
#include <string>
#include <string_view>

namespace quorvel {

// UTF-16 to UTF-8; every unpaired surrogate becomes U+FFFD.
std::string utf16_to_utf8(std::u16string_view text);

}  // namespace quorvel
