// The tests' stand-in for the system's toast classes: registered in the test prefix under the
// real class names, it records what the program gave it and fires activations on request.
#include <string>
#include <vector>

#include "platform/win32/com.h"
#include "platform/win32/winrt_sdk.h"

namespace {

using namespace quorvel::win32;
using namespace quorvel::win32::winrt;

// Copies the HSTRING's characters into a std::wstring using the length the runtime reports. A null
// HSTRING is the empty string and gives length 0.
std::wstring text_of(HSTRING string) {
    UINT32 length = 0;
    const wchar_t* raw = WindowsGetStringRawBuffer(string, &length);
    return std::wstring(raw, length);
}

// One COM object with the given interfaces, each of which derives from IInspectable.
template <typename First, typename... Rest>
class Object : public First, public Rest... {
public:
    // The destructor is virtual, so the `delete this` in Release runs the most-derived destructor,
    // such as Notification's, which releases its handlers.
    virtual ~Object() = default;
    // IUnknown, IInspectable, IAgileObject and First all resolve to the First base pointer. The
    // fold then tries each of Rest in order, and `||` stops at the first match. Answering
    // IAgileObject tells COM the object may be called from any apartment without marshaling.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) noexcept override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, __uuidof(IInspectable)) || IsEqualIID(iid, IID_IAgileObject) ||
            IsEqualIID(iid, __uuidof(First))) {
            *object = static_cast<First*>(this);
        } else {
            (void)((IsEqualIID(iid, __uuidof(Rest)) ? (*object = static_cast<Rest*>(this), true) : false) || ...);
        }
        // No interface matched, so *object stays null, as COM requires on failure.
        if (*object == nullptr) return E_NOINTERFACE;
        // Every successful query hands the caller its own reference, which the caller must
        // Release.
        AddRef();
        return S_OK;
    }
    // Interlocked counting keeps the count right when references are taken or dropped on different
    // threads, which the agile answer above permits.
    ULONG STDMETHODCALLTYPE AddRef() noexcept override { return static_cast<ULONG>(InterlockedIncrement(&m_references)); }
    ULONG STDMETHODCALLTYPE Release() noexcept override {
        // Only the local `left` is used after a possible `delete this`, so no member is read from
        // freed memory.
        const LONG left = InterlockedDecrement(&m_references);
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }
    HRESULT STDMETHODCALLTYPE GetIids(ULONG*, IID**) noexcept override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING*) noexcept override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel* level) noexcept override {
        *level = BaseTrust;
        return S_OK;
    }

private:
    // Starts at 1, so a freshly created object already owns the one reference that hand_out passes
    // on without an AddRef.
    LONG m_references = 1;
};

// Gives the object's initial reference to the caller through out. A null object is reported as
// E_OUTOFMEMORY.
template <typename T>
HRESULT hand_out(T* object, void** out) {
    if (object == nullptr) return E_OUTOFMEMORY;
    *out = static_cast<void*>(object);
    return S_OK;
}

// A document that keeps only the text given to LoadXml. Its other methods return E_NOTIMPL.
// IXmlDocumentIO is reached through the Rest fold in QueryInterface.
class Document final : public Object<xml::IXmlDocument, xml::IXmlDocumentIO> {
public:
    // NotificationFactory reads this field directly when a notification is built from the
    // document.
    std::wstring text;

    // The text is stored without parsing. A second call replaces it, and the call always succeeds.
    HRESULT STDMETHODCALLTYPE LoadXml(HSTRING xml_text) noexcept override {
        text = text_of(xml_text);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE LoadXmlWithSettings(HSTRING, xml::IXmlLoadSettings*) noexcept override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SaveToFileAsync(ABI::Windows::Storage::IStorageFile*,
                                              ABI::Windows::Foundation::IAsyncAction**) noexcept override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_Doctype(xml::IXmlDocumentType**) noexcept override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Implementation(xml::IXmlDomImplementation**) noexcept override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_DocumentElement(xml::IXmlElement**) noexcept override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CreateElement(HSTRING, xml::IXmlElement**) noexcept override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CreateDocumentFragment(xml::IXmlDocumentFragment**) noexcept override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CreateTextNode(HSTRING, xml::IXmlText**) noexcept override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CreateComment(HSTRING, xml::IXmlComment**) noexcept override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CreateProcessingInstruction(HSTRING, HSTRING, xml::IXmlProcessingInstruction**) noexcept override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE CreateAttribute(HSTRING, xml::IXmlAttribute**) noexcept override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CreateEntityReference(HSTRING, xml::IXmlEntityReference**) noexcept override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetElementsByTagName(HSTRING, xml::IXmlNodeList**) noexcept override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CreateCDataSection(HSTRING, xml::IXmlCDataSection**) noexcept override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_DocumentUri(HSTRING*) noexcept override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CreateAttributeNS(IInspectable*, HSTRING, xml::IXmlAttribute**) noexcept override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CreateElementNS(IInspectable*, HSTRING, xml::IXmlElement**) noexcept override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetElementById(HSTRING, xml::IXmlElement**) noexcept override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ImportNode(xml::IXmlNode*, boolean, xml::IXmlNode**) noexcept override { return E_NOTIMPL; }
};

// The event arguments passed to each Activated handler as an IInspectable, carrying the string
// given to stand_in_activate.
class ActivatedArguments final : public Object<notifications::IToastActivatedEventArgs> {
public:
    explicit ActivatedArguments(std::wstring arguments) : m_arguments(std::move(arguments)) {}
    HRESULT STDMETHODCALLTYPE get_Arguments(HSTRING* value) noexcept override {
        // Each call makes a fresh HSTRING that the caller owns and must delete.
        return WindowsCreateString(m_arguments.c_str(), static_cast<UINT32>(m_arguments.size()), value);
    }

private:
    std::wstring m_arguments;
};

class Notification final : public Object<notifications::IToastNotification> {
public:
    // The XML is copied when the notification is created, so a later LoadXml on the same document
    // leaves this toast unchanged.
    explicit Notification(std::wstring xml_text) : xml(std::move(xml_text)) {}
    std::wstring xml;
    std::vector<ToastActivatedHandler*> handlers;  // by token value - 1; null once removed

    // Handlers still registered when the last reference goes are released here, so a handler that
    // is never removed lives as long as the notification.
    ~Notification() override {
        for (ToastActivatedHandler* handler : handlers) {
            if (handler != nullptr) handler->Release();
        }
    }
    HRESULT STDMETHODCALLTYPE get_Content(xml::IXmlDocument**) noexcept override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_ExpirationTime(__FIReference_1_Windows__CFoundation__CDateTime*) noexcept override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_ExpirationTime(__FIReference_1_Windows__CFoundation__CDateTime**) noexcept override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE add_Dismissed(
        __FITypedEventHandler_2_Windows__CUI__CNotifications__CToastNotification_Windows__CUI__CNotifications__CToastDismissedEventArgs*,
        EventRegistrationToken*) noexcept override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE remove_Dismissed(EventRegistrationToken) noexcept override { return E_NOTIMPL; }
    // The token is the 1-based slot index: the first handler gets 1, the second 2. Slots are
    // nulled, never erased, so a token is never reused.
    HRESULT STDMETHODCALLTYPE add_Activated(ToastActivatedHandler* handler, EventRegistrationToken* token) noexcept override {
        handler->AddRef();
        handlers.push_back(handler);
        token->value = static_cast<INT64>(handlers.size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE remove_Activated(EventRegistrationToken token) noexcept override {
        // Rejects tokens of zero, negatives, and values past the last slot. Removing the same
        // token twice succeeds the second time, because the slot is already null.
        if (token.value < 1 || static_cast<std::size_t>(token.value) > handlers.size()) return E_INVALIDARG;
        // A reference to the slot, so the null written below updates the vector itself.
        ToastActivatedHandler*& handler = handlers[static_cast<std::size_t>(token.value - 1)];
        if (handler != nullptr) handler->Release();
        handler = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_Failed(
        __FITypedEventHandler_2_Windows__CUI__CNotifications__CToastNotification_Windows__CUI__CNotifications__CToastFailedEventArgs*,
        EventRegistrationToken*) noexcept override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE remove_Failed(EventRegistrationToken) noexcept override { return E_NOTIMPL; }
};

// A record of one Show call. It holds a reference to the notification so the toast can still be
// read or activated after the program drops its own.
struct Shown {
    std::wstring application_id;
    ComPtr<Notification> toast;
};
// Guards g_shown. Show and stand_in_forget take it exclusively, while the count, text and activate
// exports take it shared.
SRWLOCK g_lock = SRWLOCK_INIT;
std::vector<Shown> g_shown;

class Notifier final : public Object<notifications::IToastNotifier> {
public:
    explicit Notifier(std::wstring application_id) : m_application_id(std::move(application_id)) {}
    HRESULT STDMETHODCALLTYPE Show(notifications::IToastNotification* notification) noexcept override {
        // Only this module's notifications come here.
        auto* toast = static_cast<Notification*>(notification);
        // This reference becomes the one held by the record's ComPtr, which is filled through
        // put() without a further AddRef.
        toast->AddRef();
        Shown shown{m_application_id, {}};
        *shown.toast.put() = toast;
        // The exported functions may read the list from other threads, so appending happens under
        // the exclusive lock.
        AcquireSRWLockExclusive(&g_lock);
        g_shown.push_back(std::move(shown));
        ReleaseSRWLockExclusive(&g_lock);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Hide(notifications::IToastNotification*) noexcept override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Setting(notifications::NotificationSetting*) noexcept override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE AddToSchedule(notifications::IScheduledToastNotification*) noexcept override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RemoveFromSchedule(notifications::IScheduledToastNotification*) noexcept override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetScheduledToastNotifications(
        __FIVectorView_1_Windows__CUI__CNotifications__CScheduledToastNotification**) noexcept override {
        return E_NOTIMPL;
    }

private:
    std::wstring m_application_id;
};

// Served for the toast notification manager class. Only CreateToastNotifierWithId works, and each
// call makes a new Notifier with its own copy of the id.
class ManagerFactory final : public Object<IActivationFactory, notifications::IToastNotificationManagerStatics> {
public:
    HRESULT STDMETHODCALLTYPE ActivateInstance(IInspectable**) noexcept override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CreateToastNotifier(notifications::IToastNotifier**) noexcept override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CreateToastNotifierWithId(HSTRING id, notifications::IToastNotifier** notifier) noexcept override {
        return hand_out(static_cast<notifications::IToastNotifier*>(new Notifier(text_of(id))),
                        reinterpret_cast<void**>(notifier));
    }
    HRESULT STDMETHODCALLTYPE GetTemplateContent(notifications::ToastTemplateType, xml::IXmlDocument**) noexcept override {
        return E_NOTIMPL;
    }
};

class NotificationFactory final : public Object<IActivationFactory, notifications::IToastNotificationFactory> {
public:
    HRESULT STDMETHODCALLTYPE ActivateInstance(IInspectable**) noexcept override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CreateToastNotification(xml::IXmlDocument* content,
                                                      notifications::IToastNotification** value) noexcept override {
        // Without content there is no XML to copy, so the call fails instead of building an empty
        // toast.
        if (content == nullptr) return E_INVALIDARG;
        // Relies on the document having been made by DocumentFactory, which is how the program
        // obtains XmlDocument instances while this module is registered.
        const std::wstring& text = static_cast<Document*>(content)->text;
        return hand_out(static_cast<notifications::IToastNotification*>(new Notification(text)),
                        reinterpret_cast<void**>(value));
    }
};

class DocumentFactory final : public Object<IActivationFactory> {
public:
    HRESULT STDMETHODCALLTYPE ActivateInstance(IInspectable** instance) noexcept override {
        // Document has two IInspectable-derived bases, so the cast goes through IXmlDocument first
        // to pick one unambiguous IInspectable.
        return hand_out(static_cast<IInspectable*>(static_cast<xml::IXmlDocument*>(new Document)),
                        reinterpret_cast<void**>(instance));
    }
};

}  // namespace

extern "C" {

// The activation entry point the runtime calls for each registered class name. It matches the name
// exactly against the three toast and XML classes, and each call returns a new factory. Any other
// name gets CLASS_E_CLASSNOTAVAILABLE.
__declspec(dllexport) HRESULT WINAPI DllGetActivationFactory(HSTRING class_id, IActivationFactory** factory) {
    const std::wstring name = text_of(class_id);
    if (name == RuntimeClass_Windows_UI_Notifications_ToastNotificationManager) {
        return hand_out(static_cast<IActivationFactory*>(new ManagerFactory), reinterpret_cast<void**>(factory));
    }
    if (name == RuntimeClass_Windows_UI_Notifications_ToastNotification) {
        return hand_out(static_cast<IActivationFactory*>(new NotificationFactory), reinterpret_cast<void**>(factory));
    }
    if (name == RuntimeClass_Windows_Data_Xml_Dom_XmlDocument) {
        return hand_out(static_cast<IActivationFactory*>(new DocumentFactory), reinterpret_cast<void**>(factory));
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}


// How many toasts were shown.
__declspec(dllexport) unsigned stand_in_count() {
    // A shared lock suffices for reading the size. The value may be stale as soon as the lock is
    // released.
    AcquireSRWLockShared(&g_lock);
    const auto count = static_cast<unsigned>(g_shown.size());
    ReleaseSRWLockShared(&g_lock);
    return count;
}

// Copies a shown toast's application id (what 0) or XML (what 1); returns the full length.
__declspec(dllexport) unsigned stand_in_text(unsigned index, int what, wchar_t* buffer, unsigned capacity) {
    AcquireSRWLockShared(&g_lock);
    std::wstring text;
    // The text is copied while the lock is held, so a concurrent stand_in_forget cannot free it
    // mid-copy. An index out of range leaves it empty, and any nonzero what selects the XML.
    if (index < g_shown.size()) text = what == 0 ? g_shown[index].application_id : g_shown[index].toast->xml;
    ReleaseSRWLockShared(&g_lock);
    // A capacity of 0 writes nothing at all, which lets a caller ask for the length alone.
    if (capacity > 0) {
        // Copies at most capacity - 1 characters and always terminates. For example, 10 characters
        // into capacity 4 writes 3 plus the terminator and returns 10, so the caller can retry
        // with 11.
        const std::size_t copied = text.size() < capacity ? text.size() : capacity - 1;
        text.copy(buffer, copied);
        buffer[copied] = L'\0';
    }
    return static_cast<unsigned>(text.size());
}

// Fires a shown toast's activation, as the system does when the user clicks it (arguments
// empty) or one of its buttons; returns how many handlers heard it.
__declspec(dllexport) int stand_in_activate(unsigned index, const wchar_t* arguments) {
    AcquireSRWLockShared(&g_lock);
    Notification* toast = index < g_shown.size() ? g_shown[index].toast.get() : nullptr;
    // The reference is taken under the lock so that clearing g_shown cannot free the toast while
    // its handlers run.
    if (toast != nullptr) toast->AddRef();
    ReleaseSRWLockShared(&g_lock);
    // An index with no shown toast is reported as -1, distinct from a toast with no handlers,
    // which gives 0.
    if (toast == nullptr) return -1;
    auto* activated = new ActivatedArguments(arguments);
    int heard = 0;
    // The loop iterates over a copy of the handler list, so a handler that registers another
    // during Invoke cannot reallocate the vector being walked.
    for (ToastActivatedHandler* handler : std::vector<ToastActivatedHandler*>(toast->handlers)) {
        if (handler == nullptr) continue;
        // Invoke's result is ignored. Every non-null handler counts as having heard the
        // activation.
        handler->Invoke(toast, static_cast<IInspectable*>(activated));
        ++heard;
    }
    // Handlers that kept the arguments took their own references, so this only drops the one
    // created above.
    activated->Release();
    toast->Release();
    return heard;
}

// Drops every record, and indexes start again from 0. Each notification is freed once no other
// reference to it remains.
__declspec(dllexport) void stand_in_forget() {
    AcquireSRWLockExclusive(&g_lock);
    g_shown.clear();
    ReleaseSRWLockExclusive(&g_lock);
}
}
