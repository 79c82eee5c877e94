/*
 * Turns a system error number into readable text for error messages.
 */
#include "platform/win32/system_message.h"

#include <windows.h>

#include "platform/win32/wide_text.h"

namespace quorvel::win32 {

std::string system_message(unsigned long code) {
    wchar_t buffer[512];
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                        buffer, sizeof buffer / sizeof buffer[0], nullptr);
    std::wstring_view text(buffer, length);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.remove_suffix(1);
    // FormatMessageW returns 0 when the system has no text for the code, which leaves the view
    // empty and gives, for example, "error 12345".
    if (text.empty()) return "error " + std::to_string(code);
    return from_wide(text);
}

}  // namespace quorvel::win32
