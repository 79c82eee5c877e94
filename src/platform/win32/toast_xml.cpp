/*
 * Builds the toast's XML from a Toast and maps activation arguments back to action ids. Each text
 * is cut to its byte limit, then escaped, so the escaped result may be longer than the limit.
 */
#include "platform/win32/toast_xml.h"

#include "bridge/toast_text.h"
#include "platform/win32/wide_text.h"

namespace quorvel::win32 {
namespace {

// Works on UTF-16 units, so both halves of a surrogate pair pass through unchanged.
bool xml_can_carry(wchar_t c) {
    return c == L'\t' || c == L'\n' || c == L'\r' || (c >= 0x20 && c != 0xFFFE && c != 0xFFFF);
}

// Quotes and apostrophes are escaped as well, since the same text is also placed inside attribute
// values.
std::wstring xml_text(std::string_view text, std::size_t max_bytes) {
    std::wstring out;
    for (const wchar_t c : to_wide(toast_text(text, max_bytes))) {
        switch (c) {
            case L'&': out += L"&amp;"; break;
            case L'<': out += L"&lt;"; break;
            case L'>': out += L"&gt;"; break;
            case L'"': out += L"&quot;"; break;
            case L'\'': out += L"&apos;"; break;
            default: out += xml_can_carry(c) ? c : L'\uFFFD';
        }
    }
    return out;
}

// "default" and the system's event sound names ("Notification.Mail", ...) name the
// system's notification sounds.
std::wstring sound_source(const std::string& sound) {
    if (sound == "default") return L"ms-winsoundevent:Notification.Default";
    // Example: "Notification.Mail" becomes "ms-winsoundevent:Notification.Mail".
    return L"ms-winsoundevent:" + xml_text(sound, k_max_toast_field_bytes);
}

}  // namespace

std::wstring toast_xml(const Toast& toast) {
    std::wstring out = L"<toast><visual><binding template=\"ToastGeneric\"><text>" + xml_text(toast.title, k_max_toast_title_bytes) + L"</text>";
    if (toast.body) out += L"<text>" + xml_text(*toast.body, k_max_toast_body_bytes) + L"</text>";
    if (toast.icon) out += L"<image placement=\"appLogoOverride\" src=\"" + xml_text(*toast.icon, k_max_toast_field_bytes) + L"\"/>";
    out += L"</binding></visual>";
    if (toast.sound) out += L"<audio src=\"" + sound_source(*toast.sound) + L"\"/>";
    if (!toast.buttons.empty()) {
        out += L"<actions>";
        std::size_t shown = 0;
        for (const ToastButton& button : toast.buttons) {
            // A cut id would answer with another id than the page gave: such a button is left out.
            if (shown == k_max_toast_buttons || button.id.size() > k_max_toast_field_bytes) continue;
            // Only buttons actually written count toward k_max_toast_buttons, so a button left out
            // for its id lets a later one take its place.
            ++shown;
            out += L"<action content=\"" + xml_text(button.title, k_max_toast_field_bytes) + L"\" arguments=\"" +
                   std::wstring(k_button_arguments) + xml_text(button.id, k_max_toast_field_bytes) +
                   L"\" activationType=\"foreground\"/>";
        }
        out += L"</actions>";
    }
    return out + L"</toast>";
}

std::string toast_action(std::wstring_view arguments) {
    // Example: "action:save" gives "save"; empty or any other arguments give "tap".
    if (arguments.starts_with(k_button_arguments)) return from_wide(arguments.substr(k_button_arguments.size()));
    return "tap";
}

}  // namespace quorvel::win32
