// Toasts through Windows.UI.Notifications. This is the one file that needs the Windows SDK's
// WinRT headers (QUORVEL_WINRT_HEADERS); it is written against their documented interfaces.
#include <windows.h>
#include <roapi.h>
#include <windows.data.xml.dom.h>
#include <windows.ui.notifications.h>
#include <winstring.h>
#include <wrl/client.h>
#include <wrl/event.h>
#include <wrl/wrappers/corewrappers.h>

#include <string>
#include <system_error>
#include <thread>

#include "platform/win32/application_id.h"
#include "platform/win32/desktop_notifier.h"
#include "platform/win32/wide_text.h"
#include "shell/app_config.h"
#include "shell/build_settings.h"

namespace quorvel::win32 {
namespace {

namespace notifications = ABI::Windows::UI::Notifications;
namespace xml = ABI::Windows::Data::Xml::Dom;
using Microsoft::WRL::Callback;
using Microsoft::WRL::ComPtr;
using Microsoft::WRL::Wrappers::HStringReference;

using Activated =
    ABI::Windows::Foundation::ITypedEventHandler<notifications::ToastNotification*, IInspectable*>;

std::wstring xml_text(std::string_view text) {
    std::wstring out;
    for (const wchar_t c : to_wide(text)) {
        switch (c) {
            case L'&': out += L"&amp;"; break;
            case L'<': out += L"&lt;"; break;
            case L'>': out += L"&gt;"; break;
            case L'"': out += L"&quot;"; break;
            case L'\'': out += L"&apos;"; break;
            default: out += c;
        }
    }
    return out;
}

// "default" and the system's event sound names ("Notification.Mail", ...) map to the
// system's notification sounds.
std::wstring sound_source(const std::string& sound) {
    if (sound == "default") return L"ms-winsoundevent:Notification.Default";
    return L"ms-winsoundevent:" + xml_text(sound);
}

std::wstring toast_xml(const Toast& toast) {
    std::wstring out = L"<toast><visual><binding template=\"ToastGeneric\"><text>" + xml_text(toast.title) + L"</text>";
    if (toast.body) out += L"<text>" + xml_text(*toast.body) + L"</text>";
    if (toast.icon) out += L"<image placement=\"appLogoOverride\" src=\"" + xml_text(*toast.icon) + L"\"/>";
    out += L"</binding></visual>";
    if (toast.sound) out += L"<audio src=\"" + sound_source(*toast.sound) + L"\"/>";
    if (!toast.buttons.empty()) {
        out += L"<actions>";
        for (const ToastButton& button : toast.buttons) {
            out += L"<action content=\"" + xml_text(button.title) + L"\" arguments=\"" + xml_text(button.id) +
                   L"\" activationType=\"foreground\"/>";
        }
        out += L"</actions>";
    }
    return out + L"</toast>";
}

std::wstring toast_application_id() {
    const auto config = build_app_config(k_build_settings);
    return application_id(config ? std::string_view(config->identifier) : std::string_view());
}

class ToastNotifier final : public DesktopNotifier {
public:
    ToastNotifier() : m_app_id(toast_application_id()) {
        // Keeps the multi-threaded apartment alive, so the worker threads below belong to it.
        CoIncrementMTAUsage(&m_mta);
    }

    void show(Toast toast, OnAction on_action) override {
        try {
            std::thread([app_id = m_app_id, toast = std::move(toast), on_action = std::move(on_action)] {
                show_now(app_id, toast, on_action);
            }).detach();
        } catch (const std::system_error&) {
            // No thread: the toast is not shown, and the page has had its answer already.
        }
    }

private:
    static void show_now(const std::wstring& app_id, const Toast& toast, const OnAction& on_action) noexcept {
        ComPtr<IInspectable> document_object;
        if (FAILED(RoActivateInstance(HStringReference(RuntimeClass_Windows_Data_Xml_Dom_XmlDocument).Get(),
                                      &document_object))) {
            return;
        }
        ComPtr<xml::IXmlDocumentIO> document_io;
        ComPtr<xml::IXmlDocument> document;
        if (FAILED(document_object.As(&document_io)) || FAILED(document_object.As(&document))) return;
        const std::wstring text = toast_xml(toast);
        if (FAILED(document_io->LoadXml(HStringReference(text.c_str()).Get()))) return;

        ComPtr<notifications::IToastNotificationManagerStatics> manager;
        ComPtr<notifications::IToastNotificationFactory> factory;
        ComPtr<notifications::IToastNotifier> notifier;
        ComPtr<notifications::IToastNotification> notification;
        if (FAILED(RoGetActivationFactory(
                HStringReference(RuntimeClass_Windows_UI_Notifications_ToastNotificationManager).Get(),
                IID_PPV_ARGS(&manager))) ||
            FAILED(manager->CreateToastNotifierWithId(HStringReference(app_id.c_str()).Get(), &notifier)) ||
            FAILED(RoGetActivationFactory(
                HStringReference(RuntimeClass_Windows_UI_Notifications_ToastNotification).Get(),
                IID_PPV_ARGS(&factory))) ||
            FAILED(factory->CreateToastNotification(document.Get(), &notification))) {
            return;
        }
        if (on_action) {
            EventRegistrationToken token{};
            notification->add_Activated(
                Callback<Activated>([on_action](notifications::IToastNotification*, IInspectable* args) noexcept {
                    ComPtr<notifications::IToastActivatedEventArgs> activated;
                    HSTRING arguments = nullptr;
                    std::string action = "tap";
                    if (args != nullptr && SUCCEEDED(args->QueryInterface(IID_PPV_ARGS(&activated))) &&
                        SUCCEEDED(activated->get_Arguments(&arguments))) {
                        UINT32 length = 0;
                        const wchar_t* raw = WindowsGetStringRawBuffer(arguments, &length);
                        if (length > 0) action = from_wide(std::wstring_view(raw, length));
                        WindowsDeleteString(arguments);
                    }
                    try {
                        on_action(action);
                    } catch (...) {
                        // The page is not told about failures of its toasts.
                    }
                    return S_OK;
                }).Get(),
                &token);
        }
        notifier->Show(notification.Get());  // a refusal is not reported: the page has its answer
    }

    std::wstring m_app_id;
    CO_MTA_USAGE_COOKIE m_mta = nullptr;
};

}  // namespace

std::unique_ptr<DesktopNotifier> make_desktop_notifier() { return std::make_unique<ToastNotifier>(); }

}  // namespace quorvel::win32
