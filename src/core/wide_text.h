#pragma once
#include <string>
#include <string_view>

namespace quorvel {

// UTF-8 to and from the UTF-16 of the Windows API; what does not convert becomes U+FFFD.
// Built on Windows only.
std::wstring wide_from_utf8(std::string_view text);
std::string utf8_from_wide(std::wstring_view text);

}  // namespace quorvel
