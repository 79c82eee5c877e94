#pragma once
#include <string>
#include <string_view>

namespace quorvel::win32 {

// Text meets Windows as UTF-16 at the last moment and comes back as UTF-8 at once.
// Invalid UTF-8 becomes U+FFFD; so does an unpaired surrogate on the way back.
std::wstring to_wide(std::string_view text);
std::string from_wide(std::wstring_view text);

}  // namespace quorvel::win32
