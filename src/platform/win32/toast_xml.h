#pragma once
#include <string>
#include <string_view>

#include "bridge/notification_service.h"

namespace quorvel::win32 {

// A button's activation arguments are this prefix and its id; the toast's own are empty.
inline constexpr std::wstring_view k_button_arguments = L"action:";

// The toast's XML document. Texts are cut as on every platform (bridge/toast_text.h), then
// XML-escaped; characters that XML cannot carry (control characters, U+FFFE, U+FFFF) become U+FFFD.
std::wstring toast_xml(const Toast& toast);

// The action id that activation arguments stand for ("tap" for the toast itself).
std::string toast_action(std::wstring_view arguments);

}  // namespace quorvel::win32
