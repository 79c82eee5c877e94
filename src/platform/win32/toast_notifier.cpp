// Toasts through Windows.UI.Notifications, built against the Windows SDK's own headers.
#include <cwchar>
#include <new>

#include "platform/win32/com.h"
#include "platform/win32/system_toasts.h"
#include "platform/win32/winrt_sdk.h"

namespace quorvel::win32 {
namespace {

using namespace winrt;

// Toasts are kept, with their activation handlers, until this many newer ones were shown;
// the system reports an activation only while its toast is alive.
constexpr unsigned k_kept = 256;

// A length beyond what UINT32 holds gives 0, so such a text is handed on as empty.
UINT32 length_of(const wchar_t* text) noexcept {
    const std::size_t length = std::wcslen(text);
    return length > 0xFFFFFFFFu ? 0 : static_cast<UINT32>(length);
}

// Owns the listener; the toast keeps a reference while it may be activated.
class ActivationHandler final : public ToastActivatedHandler {
public:
    explicit ActivationHandler(ToastListener listener) noexcept : m_listener(listener) {}
    ActivationHandler(const ActivationHandler&) = delete;
    ActivationHandler& operator=(const ActivationHandler&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) noexcept override {
        if (object == nullptr) return E_POINTER;
        // IAgileObject is answered too, telling the system the handler may be called from any
        // thread, not only the registering one.
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IAgileObject) ||
            IsEqualIID(iid, __uuidof(ToastActivatedHandler))) {
            AddRef();
            *object = static_cast<ToastActivatedHandler*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() noexcept override { return static_cast<ULONG>(InterlockedIncrement(&m_references)); }
    // The last release deletes the handler, and its destructor releases the listener; the private
    // destructor leaves no other way to free it.
    ULONG STDMETHODCALLTYPE Release() noexcept override {
        const LONG left = InterlockedDecrement(&m_references);
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }

    // When the event arguments are missing or unreadable, an empty string is passed, which
    // toast_action reads as a tap on the toast itself.
    HRESULT STDMETHODCALLTYPE Invoke(notifications::IToastNotification*, IInspectable* arguments) noexcept override {
        if (m_listener.activated == nullptr) return S_OK;
        ComPtr<notifications::IToastActivatedEventArgs> activated;
        HSTRING text = nullptr;
        if (arguments != nullptr &&
            SUCCEEDED(arguments->QueryInterface(__uuidof(notifications::IToastActivatedEventArgs),
                                                activated.put_void())) &&
            SUCCEEDED(activated->get_Arguments(&text))) {
            UINT32 length = 0;
            const wchar_t* raw = WindowsGetStringRawBuffer(text, &length);
            m_listener.activated(m_listener.context, raw, length);
            WindowsDeleteString(text);
        } else {
            m_listener.activated(m_listener.context, L"", 0);
        }
        return S_OK;
    }

private:
    ~ActivationHandler() {
        if (m_listener.release != nullptr) m_listener.release(m_listener.context);
    }

    ToastListener m_listener;
    LONG m_references = 1;
};

// One slot of the ring of shown toasts; `listened` says whether `token` names a registered handler
// to remove.
struct Kept {
    ComPtr<notifications::IToastNotification> toast;
    EventRegistrationToken token{};
    bool listened = false;
};

// Gets the activation factory of a runtime class by name, asking for interface T.
template <typename T>
HRESULT factory(const wchar_t* class_name, ComPtr<T>& out) noexcept {
    const StringReference name(class_name, length_of(class_name));
    return RoGetActivationFactory(name.get(), __uuidof(T), out.put_void());
}

// Unregisters the handler if one was added and drops the toast, leaving an empty slot for the next
// toast.
void forget(Kept& kept) noexcept {
    if (kept.toast && kept.listened) kept.toast->remove_Activated(kept.token);
    kept = Kept();
}

}  // namespace

struct SystemToasts {
    ComPtr<notifications::IToastNotifier> notifier;
    ComPtr<notifications::IToastNotificationFactory> factory;
    // A ring: `next` is the slot the next toast takes, overwriting the oldest of the last k_kept.
    Kept kept[k_kept];
    unsigned next = 0;
};

// Needs the manager factory, a notifier for the id and the toast factory; on any failure the
// object is deleted and null returned.
SystemToasts* open_system_toasts(const wchar_t* application_id) noexcept {
    ComPtr<notifications::IToastNotificationManagerStatics> manager;
    auto* toasts = new (std::nothrow) SystemToasts;
    if (toasts == nullptr) return nullptr;
    const StringReference id(application_id, length_of(application_id));
    if (FAILED(factory(RuntimeClass_Windows_UI_Notifications_ToastNotificationManager, manager)) ||
        FAILED(manager->CreateToastNotifierWithId(id.get(), toasts->notifier.put())) ||
        FAILED(factory(RuntimeClass_Windows_UI_Notifications_ToastNotification, toasts->factory))) {
        delete toasts;
        return nullptr;
    }
    return toasts;
}

long show_system_toast(SystemToasts* toasts, const wchar_t* xml_text, ToastListener listener) noexcept {
    ComPtr<ActivationHandler> handler;
    // Only a listener with `activated` needs a handler; otherwise nothing can be reported, so it
    // is released at once. Later, the handler owns it and each early return releases it with the
    // ComPtr.
    if (listener.activated != nullptr) {
        *handler.put() = new (std::nothrow) ActivationHandler(listener);
        if (!handler) {
            if (listener.release != nullptr) listener.release(listener.context);
            return E_OUTOFMEMORY;
        }
    } else if (listener.release != nullptr) {
        listener.release(listener.context);
    }

    ComPtr<IInspectable> document_object;
    ComPtr<xml::IXmlDocumentIO> document_io;
    ComPtr<xml::IXmlDocument> document;
    ComPtr<notifications::IToastNotification> toast;
    const StringReference document_class(RuntimeClass_Windows_Data_Xml_Dom_XmlDocument,
                                         length_of(RuntimeClass_Windows_Data_Xml_Dom_XmlDocument));
    const StringReference text(xml_text, length_of(xml_text));
    // Each step runs only if every step before it succeeded; the first failure's HRESULT is
    // returned.
    HRESULT result = RoActivateInstance(document_class.get(), document_object.put());
    if (SUCCEEDED(result)) result = document_object->QueryInterface(__uuidof(xml::IXmlDocumentIO), document_io.put_void());
    if (SUCCEEDED(result)) result = document_object->QueryInterface(__uuidof(xml::IXmlDocument), document.put_void());
    if (SUCCEEDED(result)) result = document_io->LoadXml(text.get());
    if (SUCCEEDED(result)) result = toasts->factory->CreateToastNotification(document.get(), toast.put());
    if (FAILED(result)) return result;

    // Example: with next at 255 this toast takes slot 255 and next wraps to 0, so the toast shown
    // 256 earlier loses its handler.
    Kept& kept = toasts->kept[toasts->next];
    toasts->next = (toasts->next + 1) % k_kept;
    forget(kept);
    if (handler) {
        // On failure the slot stays empty, since forget already cleared it, and the handler is
        // freed when this function returns.
        result = toast->add_Activated(handler.get(), &kept.token);
        if (FAILED(result)) return result;
        kept.listened = true;
    }
    kept.toast = std::move(toast);
    return toasts->notifier->Show(kept.toast.get());
}

// Accepts null, which run() passes when toasts were never opened; every slot is forgotten before
// the object is freed.
void close_system_toasts(SystemToasts* toasts) noexcept {
    if (toasts == nullptr) return;
    for (Kept& kept : toasts->kept) forget(kept);
    delete toasts;
}

}  // namespace quorvel::win32
