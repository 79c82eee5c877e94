/*
 * Converts between UTF-8 and the Windows API's UTF-16: one direction uses the system converter,
 * sized by a first measuring call, and the other direction reuses utf16_to_utf8.
 */
#include <windows.h>

#include "core/utf16.h"
#include "core/wide_text.h"

namespace quorvel {

std::wstring wide_from_utf8(std::string_view text) {
    if (text.empty()) return {};
    // Input beyond 0x7FFFFFFF bytes is cut down to fit the int that the API takes.
    const int size = static_cast<int>(std::min<std::size_t>(text.size(), 0x7FFFFFFF));
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
    return wide;
}

std::string utf8_from_wide(std::wstring_view text) {
    // The cast is valid only where wchar_t is two bytes, as on Windows.
    static_assert(sizeof(wchar_t) == sizeof(char16_t));
    return utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}

}  // namespace quorvel
