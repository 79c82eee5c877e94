#include "platform/win32/toast_xml.h"

#include "core/utf8.h"
#include "platform/win32/wide_text.h"

namespace quorvel::win32 {
namespace {

bool xml_can_carry(wchar_t c) {
    return c == L'\t' || c == L'\n' || c == L'\r' || (c >= 0x20 && c != 0xFFFE && c != 0xFFFF);
}

std::wstring xml_text(std::string_view text) {
    std::wstring out;
    for (const wchar_t c : to_wide(to_valid_utf8(text))) {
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
    return L"ms-winsoundevent:" + xml_text(sound);
}

}  // namespace

std::wstring toast_xml(const Toast& toast) {
    std::wstring out = L"<toast><visual><binding template=\"ToastGeneric\"><text>" + xml_text(toast.title) + L"</text>";
    if (toast.body) out += L"<text>" + xml_text(*toast.body) + L"</text>";
    if (toast.icon) out += L"<image placement=\"appLogoOverride\" src=\"" + xml_text(*toast.icon) + L"\"/>";
    out += L"</binding></visual>";
    if (toast.sound) out += L"<audio src=\"" + sound_source(*toast.sound) + L"\"/>";
    if (!toast.buttons.empty()) {
        out += L"<actions>";
        for (const ToastButton& button : toast.buttons) {
            out += L"<action content=\"" + xml_text(button.title) + L"\" arguments=\"" +
                   std::wstring(k_button_arguments) + xml_text(button.id) + L"\" activationType=\"foreground\"/>";
        }
        out += L"</actions>";
    }
    return out + L"</toast>";
}

std::string toast_action(std::wstring_view arguments) {
    if (arguments.starts_with(k_button_arguments)) return from_wide(arguments.substr(k_button_arguments.size()));
    return "tap";
}

}  // namespace quorvel::win32
