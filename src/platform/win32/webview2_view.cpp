// The web view on Windows: the system's WebView2 runtime. This is the one file that needs the
// WebView2 SDK (QUORVEL_WEBVIEW2_SDK); it is written against the SDK's documented interfaces.
//
// WebView2 has no isolated script worlds: the program's own script runs in the page's world,
// after a small adapter that gives it the message channel and the byte transport it expects.
#include <initguid.h>  // defines the SDK's interface ids in this file

#include <WebView2.h>
#include <shlwapi.h>

#include <atomic>
#include <type_traits>
#include <knownfolders.h>
#include <nlohmann/json.hpp>
#include <shlobj.h>

#include "platform/win32/unique_handle.h"
#include "platform/win32/web_view.h"
#include "platform/win32/webview2_runtime.h"
#include "platform/win32/wide_text.h"

namespace quorvel::win32 {
namespace {

// The browser arguments the program always gives the runtime.
constexpr const wchar_t* k_browser_arguments = L"--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection";

// Gives the program's script what it expects of its world: a message handler whose
// postMessage answers with a promise, and the bridge's byte transport on the app-local origin.
constexpr const char* k_adapter = R"JS((() => {
  const pending = new Map();
  let next = 1;
  window.chrome.webview.addEventListener('message', (event) => {
    const reply = event.data;
    const settle = reply && pending.get(reply.id);
    if (!settle) return;
    pending.delete(reply.id);
    settle(reply.value);
  });
  const post = (message) => new Promise((resolve) => {
    const id = next++;
    pending.set(id, resolve);
    window.chrome.webview.postMessage({ id, message });
  });
  Object.defineProperty(window, 'webkit', { value: Object.freeze({ messageHandlers: Object.freeze({ quorvel: Object.freeze({ postMessage: post }) }) }) });
  const fetch = window.fetch.bind(window);
  window.fetch = (input, init) => typeof input === 'string' && input.startsWith('quorvel-ipc://localhost/')
    ? fetch('http://quorvel.localhost/__quorvel-ipc/' + input.slice(24), init)
    : fetch(input, init);
})();)JS";

template <class T>
class ComRef {
public:
    ComRef() = default;
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    ~ComRef() { reset(); }
    T* get() const { return m_object; }
    T* operator->() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }
    T** put() {
        reset();
        return &m_object;
    }
    void reset(T* object = nullptr) {
        if (m_object != nullptr) m_object->Release();
        m_object = object;
    }

private:
    T* m_object = nullptr;
};

// One COM callback of the SDK's handler interfaces (each has one Invoke method).
template <class Interface, const IID* Iid, class... Args>
class Handler final : public Interface {
public:
    explicit Handler(std::function<HRESULT(Args...)> invoke) : m_invoke(std::move(invoke)) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown || iid == *Iid) {
            *out = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --m_references;
        if (left == 0) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return m_invoke(args...); }

private:
    std::atomic<ULONG> m_references{1};
    std::function<HRESULT(Args...)> m_invoke;
};

template <class Interface, const IID* Iid, class... Args>
Interface* handler(std::type_identity_t<std::function<HRESULT(Args...)>> invoke) {
    return new Handler<Interface, Iid, Args...>(std::move(invoke));
}

std::string take_text(LPWSTR text) {
    const CoTaskString owned(text);
    return owned ? from_wide(owned.get()) : std::string();
}

std::string read_stream(IStream* stream) {
    std::string bytes;
    if (stream == nullptr) return bytes;
    char buffer[16384];
    ULONG got = 0;
    while (SUCCEEDED(stream->Read(buffer, sizeof buffer, &got)) && got > 0) bytes.append(buffer, got);
    return bytes;
}

std::string lower(std::string text) {
    for (char& c : text) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return text;
}

std::wstring profile_folder(const std::string& identifier) {
    wchar_t* local = nullptr;
    ::SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &local);
    const CoTaskString owned(local);
    return owned ? std::wstring(owned.get()) + L"\\" + to_wide(identifier) + L"\\EBWebView" : std::wstring();
}

class WebView2View final : public WebView {
public:
    explicit WebView2View(WebViewSetup setup) : m_setup(std::move(setup)) {}
    ~WebView2View() override {
        *m_alive = false;
        if (m_controller) m_controller->Close();
    }

    void start(HWND parent) {
        m_parent = parent;
        const std::wstring folder = profile_folder(m_setup.identifier);
        ::SetEnvironmentVariableW(L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", k_browser_arguments);
        auto alive = m_alive;
        CreateCoreWebView2EnvironmentWithOptions(
            nullptr, folder.empty() ? nullptr : folder.c_str(), nullptr,
            handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                    &IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT, ICoreWebView2Environment*>(
                [this, alive](HRESULT result, ICoreWebView2Environment* environment) -> HRESULT {
                    if (!*alive || FAILED(result) || environment == nullptr) return S_OK;
                    environment->AddRef();
                    m_environment.reset(environment);
                    return environment->CreateCoreWebView2Controller(
                        m_parent,
                        handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                &IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                                ICoreWebView2Controller*>([this, alive](HRESULT made, ICoreWebView2Controller* controller) {
                            if (*alive && SUCCEEDED(made) && controller != nullptr) ready(controller);
                            return S_OK;
                        }));
                }));
    }

    void set_bounds(const RECT& bounds) override {
        m_bounds = bounds;
        if (m_controller) m_controller->put_Bounds(bounds);
    }
    void focus() override {
        if (m_controller) m_controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    }
    void navigate(std::string_view address) override {
        if (m_view) {
            m_view->Navigate(to_wide(address).c_str());
        } else {
            m_first_address = address;
        }
    }
    void run_isolated(std::string_view script) override {
        if (m_view) m_view->ExecuteScript(to_wide(script).c_str(), nullptr);
    }
    std::string address() const override {
        LPWSTR source = nullptr;
        if (!m_view || FAILED(m_view->get_Source(&source))) return {};
        return take_text(source);
    }

private:
    void ready(ICoreWebView2Controller* controller) {
        controller->AddRef();
        m_controller.reset(controller);
        if (FAILED(controller->get_CoreWebView2(m_view.put())) || !m_view) return;
        ComRef<ICoreWebView2Controller2> coloured;
        if (SUCCEEDED(controller->QueryInterface(IID_ICoreWebView2Controller2, reinterpret_cast<void**>(coloured.put())))) {
            const Rgba c = m_setup.background;
            coloured->put_DefaultBackgroundColor({c.alpha, c.red, c.green, c.blue});
        }
        controller->put_Bounds(m_bounds);
        ComRef<ICoreWebView2Settings> settings;
        if (SUCCEEDED(m_view->get_Settings(settings.put()))) {
            settings->put_AreDevToolsEnabled(m_setup.developer_tools);
            settings->put_AreDefaultContextMenusEnabled(m_setup.developer_tools);
        }
        for (const std::string& script : m_setup.page_scripts) add_script(script);
        add_script(k_adapter);
        add_script(m_setup.isolated_script);
        m_view->AddWebResourceRequestedFilter((std::wstring(to_wide(k_app_local_origin)) + L"/*").c_str(),
                                              COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
        listen();
        if (!m_first_address.empty()) m_view->Navigate(to_wide(m_first_address).c_str());
    }

    void add_script(const std::string& source) {
        m_view->AddScriptToExecuteOnDocumentCreated(to_wide(source).c_str(), nullptr);
    }

    void listen() {
        EventRegistrationToken token{};
        auto alive = m_alive;
        m_view->add_NavigationStarting(
            handler<ICoreWebView2NavigationStartingEventHandler, &IID_ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*>(
                [this, alive](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
                    LPWSTR uri = nullptr;
                    if (!*alive || FAILED(args->get_Uri(&uri))) return S_OK;
                    const std::string address = take_text(uri);
                    if (m_setup.hooks.on_navigation_starting && !m_setup.hooks.on_navigation_starting(address)) {
                        args->put_Cancel(TRUE);
                    }
                    return S_OK;
                }),
            &token);
        m_view->add_ContentLoading(
            handler<ICoreWebView2ContentLoadingEventHandler, &IID_ICoreWebView2ContentLoadingEventHandler, ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*>(
                [this, alive](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) {
                    if (*alive && m_setup.hooks.on_document_replaced) m_setup.hooks.on_document_replaced();
                    return S_OK;
                }),
            &token);
        m_view->add_NewWindowRequested(
            handler<ICoreWebView2NewWindowRequestedEventHandler, &IID_ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs*>(
                [this, alive](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
                    args->put_Handled(TRUE);  // no window is ever opened
                    LPWSTR uri = nullptr;
                    if (*alive && SUCCEEDED(args->get_Uri(&uri)) && m_setup.hooks.on_new_window) {
                        m_setup.hooks.on_new_window(take_text(uri));
                    }
                    return S_OK;
                }),
            &token);
        m_view->add_ProcessFailed(
            handler<ICoreWebView2ProcessFailedEventHandler, &IID_ICoreWebView2ProcessFailedEventHandler, ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*>(
                [this, alive](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
                    COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
                    if (*alive && SUCCEEDED(args->get_ProcessFailedKind(&kind)) &&
                        kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED && m_setup.hooks.on_process_failed) {
                        m_setup.hooks.on_process_failed();
                    }
                    return S_OK;
                }),
            &token);
        m_view->add_WebMessageReceived(
            handler<ICoreWebView2WebMessageReceivedEventHandler, &IID_ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs*>(
                [this, alive](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
                    LPWSTR json = nullptr;
                    if (!*alive || FAILED(args->get_WebMessageAsJson(&json))) return S_OK;
                    receive_message(take_text(json));
                    return S_OK;
                }),
            &token);
        m_view->add_WebResourceRequested(
            handler<ICoreWebView2WebResourceRequestedEventHandler, &IID_ICoreWebView2WebResourceRequestedEventHandler,
                    ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs*>(
                [this, alive](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
                    if (*alive) receive_request(args);
                    return S_OK;
                }),
            &token);
        ComRef<ICoreWebView2_4> downloads;
        if (SUCCEEDED(m_view->QueryInterface(IID_ICoreWebView2_4, reinterpret_cast<void**>(downloads.put())))) {
            downloads->add_DownloadStarting(
                handler<ICoreWebView2DownloadStartingEventHandler, &IID_ICoreWebView2DownloadStartingEventHandler,
                        ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs*>(
                    [this, alive](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) {
                        if (*alive) start_download(args);
                        return S_OK;
                    }),
                &token);
        }
    }

    void receive_message(const std::string& json) {
        const auto call = nlohmann::json::parse(json, nullptr, false);
        if (!call.is_object() || !call.contains("id") || !call["id"].is_number_integer() || !call.contains("message") ||
            !call["message"].is_string() || !m_setup.hooks.on_message) {
            return;
        }
        const auto id = call["id"].get<std::int64_t>();
        auto alive = m_alive;
        m_setup.hooks.on_message(call["message"].get<std::string>(), [this, alive, id, post = m_setup.post_to_main](std::string value) {
            post([this, alive, id, value = std::move(value)] {
                if (*alive && m_view) {
                    m_view->PostWebMessageAsJson(to_wide(nlohmann::json{{"id", id}, {"value", value}}.dump()).c_str());
                }
            });
        });
    }

    void receive_request(ICoreWebView2WebResourceRequestedEventArgs* args) {
        ComRef<ICoreWebView2WebResourceRequest> request;
        if (FAILED(args->get_Request(request.put())) || !m_setup.hooks.on_request) return;
        WebRequest incoming;
        LPWSTR text = nullptr;
        if (SUCCEEDED(request->get_Uri(&text))) incoming.url = take_text(text);
        if (SUCCEEDED(request->get_Method(&text))) incoming.method = take_text(text);
        ComRef<ICoreWebView2HttpRequestHeaders> headers;
        ComRef<ICoreWebView2HttpHeadersCollectionIterator> each;
        if (SUCCEEDED(request->get_Headers(headers.put())) && SUCCEEDED(headers->GetIterator(each.put()))) {
            BOOL more = FALSE;
            while (SUCCEEDED(each->get_HasCurrentHeader(&more)) && more) {
                LPWSTR name = nullptr;
                LPWSTR value = nullptr;
                if (SUCCEEDED(each->GetCurrentHeader(&name, &value))) incoming.headers[lower(take_text(name))] = take_text(value);
                if (FAILED(each->MoveNext(&more))) break;
            }
        }
        ComRef<IStream> content;
        if (SUCCEEDED(request->get_Content(content.put()))) incoming.body = read_stream(content.get());

        ICoreWebView2Deferral* deferral = nullptr;
        if (FAILED(args->GetDeferral(&deferral))) return;
        args->AddRef();
        auto alive = m_alive;
        m_setup.hooks.on_request(std::move(incoming), [this, alive, args, deferral, post = m_setup.post_to_main](WebResponse response) {
            post([this, alive, args, deferral, response = std::move(response)] {
                if (*alive && m_environment) respond(args, response);
                deferral->Complete();
                deferral->Release();
                args->Release();
            });
        });
    }

    void respond(ICoreWebView2WebResourceRequestedEventArgs* args, const WebResponse& response) {
        std::wstring headers;
        for (const auto& [name, value] : response.headers) headers += to_wide(name) + L": " + to_wide(value) + L"\r\n";
        ComRef<IStream> body;
        body.reset(::SHCreateMemStream(reinterpret_cast<const BYTE*>(response.body.data()),
                                       static_cast<UINT>(response.body.size())));
        ComRef<ICoreWebView2WebResourceResponse> answer;
        if (SUCCEEDED(m_environment->CreateWebResourceResponse(body.get(), response.status, to_wide(response.reason).c_str(),
                                                               headers.c_str(), answer.put()))) {
            args->put_Response(answer.get());
        }
    }

    void start_download(ICoreWebView2DownloadStartingEventArgs* args) {
        ComRef<ICoreWebView2DownloadOperation> operation;
        LPWSTR uri = nullptr;
        LPWSTR suggested = nullptr;
        if (FAILED(args->get_DownloadOperation(operation.put())) || FAILED(operation->get_Uri(&uri)) ||
            FAILED(args->get_ResultFilePath(&suggested))) {
            return;
        }
        const std::string address = take_text(uri);
        const std::string suggested_path = take_text(suggested);
        const std::string name = suggested_path.substr(suggested_path.find_last_of("\\/") + 1);
        const auto path = m_setup.hooks.on_download ? m_setup.hooks.on_download(address, name) : std::nullopt;
        if (path) {
            args->put_ResultFilePath(to_wide(*path).c_str());
            args->put_Handled(TRUE);
        } else {
            args->put_Cancel(TRUE);
        }
    }

    WebViewSetup m_setup;
    HWND m_parent = nullptr;
    RECT m_bounds{};
    std::string m_first_address;  // asked for before the engine was ready
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);  // false once this view is gone
    ComRef<ICoreWebView2Environment> m_environment;
    ComRef<ICoreWebView2Controller> m_controller;
    ComRef<ICoreWebView2> m_view;
};

class WebView2Engine final : public WebViewEngine {
public:
    Result<void> ensure_available(std::string_view product_name) override {
        if (auto runtime = require_webview2_runtime(product_name); !runtime) return runtime;
        if (!m_com) m_com = SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
        return {};
    }

    Result<std::unique_ptr<WebView>> create(HWND parent, WebViewSetup setup) override {
        auto view = std::make_unique<WebView2View>(std::move(setup));
        view->start(parent);
        return std::unique_ptr<WebView>(std::move(view));
    }

private:
    bool m_com = false;
};

}  // namespace

std::unique_ptr<WebViewEngine> make_web_view_engine() { return std::make_unique<WebView2Engine>(); }

}  // namespace quorvel::win32
