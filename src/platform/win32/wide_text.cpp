/*
 * Forwards Win32 text conversion to the shared core UTF-8 and UTF-16 helpers.
 */
#include "platform/win32/wide_text.h"

#include "core/wide_text.h"

namespace quorvel::win32 {

std::wstring to_wide(std::string_view text) { return wide_from_utf8(text); }

std::string from_wide(std::wstring_view text) { return utf8_from_wide(text); }

}  // namespace quorvel::win32
