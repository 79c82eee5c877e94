#pragma once
// The Windows SDK's WinRT headers as clang reads them for mingw-w64 (cmake/WinRt.cmake).
#include <windows.h>
#include <rpc.h>
#include <rpcndr.h>
#include <objbase.h>

// The SDK's interfaces carry their identifiers as __declspec(uuid), read by the compiler's own
// __uuidof; mingw-w64's stand-ins for both know nothing of them.
#undef MIDL_INTERFACE
#define MIDL_INTERFACE(x) struct __declspec(uuid(x)) __declspec(novtable)
#undef __uuidof
// The SDK's collection templates answer with this code, which mingw-w64's winerror.h lacks.
#ifndef E_BOUNDS
#define E_BOUNDS _HRESULT_TYPEDEF_(0x8000000BL)
#endif

#include <roapi.h>
#include <winstring.h>

#include <windows.data.xml.dom.h>
#include <windows.ui.notifications.h>

namespace quorvel::win32::winrt {

namespace notifications = ABI::Windows::UI::Notifications;
namespace xml = ABI::Windows::Data::Xml::Dom;
using ToastActivatedHandler =
    ABI::Windows::Foundation::ITypedEventHandler<notifications::ToastNotification*, IInspectable*>;

// An HSTRING over text that outlives it.
class StringReference {
public:
    StringReference(const wchar_t* text, UINT32 length) noexcept {
        if (FAILED(WindowsCreateStringReference(text, length, &m_header, &m_string))) m_string = nullptr;
    }
    StringReference(const StringReference&) = delete;
    StringReference& operator=(const StringReference&) = delete;
    HSTRING get() const noexcept { return m_string; }

private:
    HSTRING_HEADER m_header{};
    HSTRING m_string = nullptr;
};

}  // namespace quorvel::win32::winrt
