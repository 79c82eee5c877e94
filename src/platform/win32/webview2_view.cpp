// The web view on Windows: the system's WebView2 runtime, reached through its loader library
// beside the program.
//
// WebView2 has no isolated script worlds: the program's own script runs in the page's world,
// after a small adapter that gives it the message channel and the byte transport it expects. So
// nothing secret goes into the page: the run's bridge key is added by native code to what the
// engine attributes to the window's own document.
#include <WebView2.h>
#include <knownfolders.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/win32/com.h"
#include "platform/win32/com_callback.h"
#include "platform/win32/context_menu.h"
#include "platform/win32/unique_handle.h"
#include "platform/win32/web_view.h"
#include "platform/win32/webview2_loader.h"
#include "platform/win32/webview2_runtime.h"
#include "platform/win32/wide_text.h"

// A handler object of the engine's handler interface `Interface` around a callable.
#define QUORVEL_HANDLER(Interface, ...) callback<Interface>(IID_##Interface, __VA_ARGS__)

namespace quorvel::win32 {
namespace {

// The browser arguments the program always gives the runtime, through the environment's
// options: no environment variable is set, so no child process inherits them.
constexpr const wchar_t* k_browser_arguments = L"--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection";

// Gives the program's script what it expects of its world: a message handler whose
// postMessage answers with a promise, and the bridge's byte transport on the page's own origin.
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
  const bridge = location.origin + '/__quorvel-ipc/';
  window.fetch = (input, init) => typeof input === 'string' && input.startsWith('quorvel-ipc://localhost/')
    ? fetch(bridge + input.slice(24), init)
    : fetch(input, init);
})();)JS";

// The engine runs added scripts in every frame; the program's run in the top-level document only.
std::string top_frame_only(const std::string& script) { return "if (window === window.top) {\n" + script + "\n}\n"; }

// Frees the engine's CoTaskMem string on every path; a null pointer gives empty text.
std::string take_text(LPWSTR text) {
    const CoTaskString owned(text);
    return owned ? from_wide(owned.get()) : std::string();
}

// Gives the runtime a CoTaskMem copy, terminating null included, that the caller frees; L"ab"
// allocates 3 wide characters, 6 bytes.
HRESULT copy_text(const wchar_t* text, LPWSTR* out) {
    if (out == nullptr) return E_POINTER;
    const size_t bytes = (::wcslen(text) + 1) * sizeof(wchar_t);
    *out = static_cast<LPWSTR>(::CoTaskMemAlloc(bytes));
    if (*out == nullptr) return E_OUTOFMEMORY;
    ::memcpy(*out, text, bytes);
    return S_OK;
}

// At most `limit` bytes of a request's body: false when it holds more or cannot be read.
bool read_stream(IStream* stream, std::size_t limit, std::string& bytes) {
    // A request with no content stream has an empty body, which fits any limit.
    if (stream == nullptr) return true;
    STATSTG about{};
    // Reserves only when the stated size fits; a larger body is left to the read loop to reject.
    if (SUCCEEDED(stream->Stat(&about, STATFLAG_NONAME)) && about.cbSize.QuadPart <= limit) {
        bytes.reserve(static_cast<size_t>(about.cbSize.QuadPart));
    }
    char buffer[65536];
    while (true) {
        // One byte more than may come, to tell a body that ends at the limit from a longer one.
        const auto wanted = static_cast<ULONG>(std::min(sizeof buffer, limit - bytes.size() + 1));
        ULONG got = 0;
        if (FAILED(stream->Read(buffer, wanted, &got))) return false;
        if (got == 0) return true;
        // bytes.size() never passes limit, so limit - bytes.size() above cannot wrap.
        if (got > limit - bytes.size()) return false;
        bytes.append(buffer, got);
    }
}

std::string lower(std::string text) {
    // Lowers ASCII letters only; every other byte passes unchanged.
    for (char& c : text) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return text;
}

// The engine's profile: under the program's own folder of the user's local application data,
// never beside the program (whose folder may be read-only).
Result<std::wstring> data_folder(std::string_view identifier) {
    wchar_t* local = nullptr;
    const HRESULT found = ::SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &local);
    const CoTaskString owned(local);
    // owned frees the folder string even when the call fails.
    if (FAILED(found) || !owned) return Unexpected<Error>(com_error("cannot find the local application data folder", found));
    // An identifier "app" gives <LocalAppData>\app\EBWebView.
    return std::wstring(owned.get()) + L"\\" + to_wide(identifier) + L"\\EBWebView";
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
// The environment's options as the runtime reads them.
class EnvironmentOptions final : public ComObject<EnvironmentOptions, ICoreWebView2EnvironmentOptions> {
public:
    EnvironmentOptions() : ComObject(IID_ICoreWebView2EnvironmentOptions) {}
    HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) noexcept override {
        return copy_text(k_browser_arguments, value);
    }
    // The runtime only reads these options; each setter refuses with E_NOTIMPL.
    HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR) noexcept override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) noexcept override { return copy_text(L"", value); }
    HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR) noexcept override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) noexcept override {
        return copy_text(QUORVEL_WEBVIEW2_TARGET_VERSION, value);
    }
    HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR) noexcept override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) noexcept override {
        if (allow == nullptr) return E_POINTER;
        *allow = FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) noexcept override { return E_NOTIMPL; }

private:
    friend class ComObject<EnvironmentOptions, ICoreWebView2EnvironmentOptions>;
    // Private, so the object goes away only through ComObject's release.
    ~EnvironmentOptions() = default;
};
#pragma GCC diagnostic pop

// Starts making an environment; `done` gets the result on this thread, from its message loop.
using EnvironmentMade = std::function<void(HRESULT, ComPtr<ICoreWebView2Environment>)>;
using MakeEnvironment = std::function<HRESULT(EnvironmentMade done)>;

// Owns one controller and its core view. start asks for the controller, ready configures it,
// subscribes to events and adds the scripts, and scripts_added releases the first navigation.
// After the browser process exits, restart tears all of it down and repeats the chain on a new
// environment. Each engine callback checks a copy of m_alive before touching this object.
class WebView2View final : public WebView {
public:
    // m_setup is declared before m_zoom, so it is already moved in when m_zoom reads its zoom.
    WebView2View(ComPtr<ICoreWebView2Environment> environment, MakeEnvironment remake, WebViewSetup setup)
        : m_setup(std::move(setup)), m_remake(std::move(remake)), m_environment(std::move(environment)), m_zoom(m_setup.zoom) {}
    ~WebView2View() override {
        *m_alive = false;
        close();
    }

    void start(HWND parent) {
        m_parent = parent;
        auto alive = m_alive;
        // Creation is asynchronous: the handler later calls ready or failed, while a refusal even
        // to start is reported here at once.
        const HRESULT asked = m_environment->CreateCoreWebView2Controller(
            parent, QUORVEL_HANDLER(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                    [this, alive](HRESULT made, ICoreWebView2Controller* controller) {
                                        // The view was destroyed before the controller arrived, so
                                        // the controller is simply dropped.
                                        if (!*alive) return S_OK;
                                        if (FAILED(made) || controller == nullptr) {
                                            // A success with no controller is reported as
                                            // E_POINTER so the error still carries a code.
                                            failed(com_error("cannot create the web view", FAILED(made) ? made : E_POINTER));
                                        } else {
                                            ready(retained(controller));
                                        }
                                        return S_OK;
                                    })
                        .get());
        if (FAILED(asked)) failed(com_error("cannot create the web view", asked));
    }

    void set_bounds(const RECT& bounds) override {
        // Kept so ready can place a controller that arrives after this call.
        m_bounds = bounds;
        if (m_controller) m_controller->put_Bounds(bounds);
    }
    void moved() override {
        if (m_controller) m_controller->NotifyParentWindowPositionChanged();
    }
    void focus() override {
        if (m_controller) m_controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    }
    void navigate(std::string_view address) override {
        // Recorded even before the scripts are ready, so a restart comes back here.
        m_last_address = address;
        if (m_scripts_ready) {
            m_view->Navigate(to_wide(address).c_str());
        } else {
            // Only the latest address asked for before the scripts finish is opened, by
            // scripts_added.
            m_first_address = address;
        }
    }
    void run_isolated(std::string_view script) override {
        // Dropped, not queued, before the scripts are in place or after close; no result is
        // awaited.
        if (m_scripts_ready) m_view->ExecuteScript(to_wide(script).c_str(), nullptr);
    }
    std::string address() const override {
        LPWSTR source = nullptr;
        if (!m_view || FAILED(m_view->get_Source(&source))) return {};
        return take_text(source);
    }
    void reload(Reload how) override {
        if (!m_view) return;
        if (how == Reload::normal) {
            m_view->Reload();
        } else {
            // The runtime has no call of its own for it; the protocol's answer says nothing more.
            m_view->CallDevToolsProtocolMethod(L"Page.reload", L"{\"ignoreCache\":true}",
                                               QUORVEL_HANDLER(ICoreWebView2CallDevToolsProtocolMethodCompletedHandler,
                                                               [](HRESULT, LPCWSTR) { return S_OK; })
                                                   .get());
        }
    }
    void set_zoom(double zoom) override {
        m_zoom = zoom;
        if (m_controller) m_controller->put_ZoomFactor(zoom);
    }
    void print() override {
        // When the runtime lacks ICoreWebView2_16, print does nothing.
        if (auto printing = query<ICoreWebView2_16>(m_view.get(), IID_ICoreWebView2_16)) {
            printing->ShowPrintUI(COREWEBVIEW2_PRINT_DIALOG_KIND_BROWSER);
        }
    }

private:
    void failed(const Error& error) {
        if (m_setup.hooks.on_failed) m_setup.hooks.on_failed(error);
    }

    bool check(HRESULT result, const char* what) {
        if (SUCCEEDED(result)) return true;
        failed(com_error(what, result));
        return false;
    }

    void close() {
        // Subscriptions go first, while the controller and view they were added to still exist.
        m_downloads.clear();
        m_subscriptions.clear();
        if (m_controller) m_controller->Close();
        m_view = ComPtr<ICoreWebView2>();
        m_controller = ComPtr<ICoreWebView2Controller>();
        // A navigate during a restart then goes to m_first_address rather than to a closed view.
        m_scripts_ready = false;
    }

    // Each step must succeed before the next; a failure reports through on_failed and stops, so
    // the scripts are never marked ready and navigate keeps holding its address.
    void ready(ComPtr<ICoreWebView2Controller> controller) {
        m_controller = std::move(controller);
        if (!check(m_controller->get_CoreWebView2(m_view.put()), "cannot reach the web view")) return;
        if (!m_view) return failed(com_error("cannot reach the web view", E_POINTER));
        // Only a controller with ICoreWebView2Controller2 takes a background colour; without it
        // the step is skipped, not failed.
        if (auto coloured = query<ICoreWebView2Controller2>(m_controller.get(), IID_ICoreWebView2Controller2)) {
            const Rgba c = m_setup.background;
            if (!check(coloured->put_DefaultBackgroundColor({c.alpha, c.red, c.green, c.blue}), "cannot colour the web view")) return;
        }
        // m_bounds holds what set_bounds stored before the controller existed, or an empty
        // rectangle.
        if (!check(m_controller->put_Bounds(m_bounds), "cannot place the web view")) return;
        ComPtr<ICoreWebView2Settings> settings;
        if (!check(m_view->get_Settings(settings.put()), "cannot reach the web view's settings") ||
            !check(settings->put_AreDevToolsEnabled(m_setup.developer_tools), "cannot set the web view's developer tools") ||
            !check(settings->put_AreDefaultContextMenusEnabled(TRUE), "cannot set the web view's menus") ||
            !set_desktop_controls(settings.get())) {
            return;
        }
        if (!listen() || !listen_desktop() || !filter_requests()) return;
        std::vector<std::string> scripts;
        // Order matters: the page's scripts, then the adapter, then the bridge script, which
        // relies on the webkit handler and fetch rewrite the adapter installs.
        for (const std::string& script : m_setup.page_scripts) scripts.push_back(top_frame_only(script));
        scripts.push_back(top_frame_only(k_adapter));
        scripts.push_back(top_frame_only(m_setup.bridge_script));
        // Set before the first request, so each completion counts down from the full number.
        m_scripts_pending = scripts.size();
        auto alive = m_alive;
        for (const std::string& source : scripts) {
            const HRESULT asked = m_view->AddScriptToExecuteOnDocumentCreated(
                to_wide(source).c_str(),
                QUORVEL_HANDLER(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                                [this, alive, view = m_view.get()](HRESULT added, LPCWSTR) {
                                    // Completions meant for a view replaced by a restart, or
                                    // arriving after destruction, are ignored.
                                    if (!*alive || view != m_view.get()) return S_OK;
                                    // A failed script reports an error and skips the count, so
                                    // zero is never reached and the scripts are never marked
                                    // ready.
                                    if (check(added, "cannot add the program's scripts") && --m_scripts_pending == 0) {
                                        scripts_added();
                                    }
                                    return S_OK;
                                })
                    .get());
            if (!check(asked, "cannot add the program's scripts")) return;
        }
    }

    // The first navigation waits for every script, so the first page has them all.
    void scripts_added() {
        m_scripts_ready = true;
        // With no address asked for yet, no navigation is made here; a later navigate goes
        // straight to the view.
        if (!m_first_address.empty()) check(m_view->Navigate(to_wide(m_first_address).c_str()), "cannot open the first page");
        m_first_address.clear();
    }

    // The window's own keys and zoom (the keys' table decides which), the engine's keys only with
    // the developer tools, the page at the window's zoom.
    bool set_desktop_controls(ICoreWebView2Settings* settings) {
        // The engine's own zoom control is off, so zoom comes only from set_zoom and the window's
        // keys.
        if (!check(settings->put_IsZoomControlEnabled(FALSE), "cannot set the web view's zoom") ||
            !check(m_controller->put_ZoomFactor(m_zoom), "cannot set the web view's zoom")) {
            return false;
        }
        // Without ICoreWebView2Settings3 the accelerator keys stay as the runtime sets them.
        if (auto keys = query<ICoreWebView2Settings3>(settings, IID_ICoreWebView2Settings3)) {
            return check(keys->put_AreBrowserAcceleratorKeysEnabled(m_setup.developer_tools), "cannot set the web view's keys");
        }
        return true;
    }

    bool listen_desktop() {
        auto alive = m_alive;
        HRESULT added = subscribe(
            m_controller.get(), &ICoreWebView2Controller::add_AcceleratorKeyPressed,
            &ICoreWebView2Controller::remove_AcceleratorKeyPressed,
            QUORVEL_HANDLER(ICoreWebView2AcceleratorKeyPressedEventHandler,
                            [this, alive](ICoreWebView2Controller*, ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
                                COREWEBVIEW2_KEY_EVENT_KIND kind{};
                                UINT key = 0;
                                // Only key-down and system-key-down reach the hook; key-up and
                                // other events pass to the page.
                                if (!*alive || !m_setup.hooks.on_key || FAILED(args->get_KeyEventKind(&kind)) ||
                                    (kind != COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN && kind != COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN) ||
                                    FAILED(args->get_VirtualKey(&key))) {
                                    return S_OK;
                                }
                                // The hook may close the window: nothing of this view is used after it.
                                return m_setup.hooks.on_key(key) ? args->put_Handled(TRUE) : S_OK;
                            }),
            m_subscriptions);
        if (SUCCEEDED(added)) {
            // The engine keeps a zoom per site and brings it back on navigation: the window's is the one.
            added = subscribe(m_controller.get(), &ICoreWebView2Controller::add_ZoomFactorChanged,
                              &ICoreWebView2Controller::remove_ZoomFactorChanged,
                              QUORVEL_HANDLER(ICoreWebView2ZoomFactorChangedEventHandler,
                                              [this, alive](ICoreWebView2Controller* controller, IUnknown*) {
                                                  double zoom = 0;
                                                  if (*alive && SUCCEEDED(controller->get_ZoomFactor(&zoom)) &&
                                                      std::abs(zoom - m_zoom) > 1e-6) {
                                                      controller->put_ZoomFactor(m_zoom);
                                                  }
                                                  return S_OK;
                                              }),
                              m_subscriptions);
        }
        if (SUCCEEDED(added)) {
            added = subscribe(m_view.get(), &ICoreWebView2::add_ContainsFullScreenElementChanged,
                              &ICoreWebView2::remove_ContainsFullScreenElementChanged,
                              QUORVEL_HANDLER(ICoreWebView2ContainsFullScreenElementChangedEventHandler,
                                              [this, alive](ICoreWebView2* view, IUnknown*) {
                                                  BOOL shown = FALSE;
                                                  if (*alive && SUCCEEDED(view->get_ContainsFullScreenElement(&shown)) &&
                                                      m_setup.hooks.on_page_fullscreen) {
                                                      // Only the page's full-screen state is reported; the
                                                      // hook decides what the window does.
                                                      m_setup.hooks.on_page_fullscreen(shown != FALSE);
                                                  }
                                                  return S_OK;
                                              }),
                              m_subscriptions);
        }
        if (SUCCEEDED(added)) {
            added = subscribe(m_view.get(), &ICoreWebView2::add_PermissionRequested, &ICoreWebView2::remove_PermissionRequested,
                              QUORVEL_HANDLER(ICoreWebView2PermissionRequestedEventHandler,
                                              [this, alive](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) {
                                                  // Every permission is denied unless allows approves
                                                  // it, and all are denied once the view is gone.
                                                  return args->put_State(*alive && allows(args) ? COREWEBVIEW2_PERMISSION_STATE_ALLOW
                                                                                                : COREWEBVIEW2_PERMISSION_STATE_DENY);
                                              }),
                              m_subscriptions);
        }
        if (SUCCEEDED(added) && !m_setup.developer_tools) {
            // With ICoreWebView2_11 the default menu stays, trimmed by trim_context_menu on each
            // request.
            if (auto menus = query<ICoreWebView2_11>(m_view.get(), IID_ICoreWebView2_11)) {
                added = subscribe(menus.get(), &ICoreWebView2_11::add_ContextMenuRequested, &ICoreWebView2_11::remove_ContextMenuRequested,
                                  QUORVEL_HANDLER(ICoreWebView2ContextMenuRequestedEventHandler,
                                                  [](ICoreWebView2*, ICoreWebView2ContextMenuRequestedEventArgs* args) {
                                                      ComPtr<ICoreWebView2ContextMenuItemCollection> items;
                                                      if (SUCCEEDED(args->get_MenuItems(items.put()))) trim_context_menu(items.get());
                                                      return S_OK;
                                                  }),
                                  m_subscriptions);
            } else {
                // Without the event the engine's whole menu would show, with its windows and dialogs.
                ComPtr<ICoreWebView2Settings> settings;
                added = m_view->get_Settings(settings.put());
                if (SUCCEEDED(added)) added = settings->put_AreDefaultContextMenusEnabled(FALSE);
            }
        }
        // The first failed subscription stops the chain and is reported once; those already added
        // stay in m_subscriptions until close.
        return check(added, "cannot follow the web view's events");
    }

    bool allows(ICoreWebView2PermissionRequestedEventArgs* args) const {
        COREWEBVIEW2_PERMISSION_KIND kind{};
        LPWSTR uri = nullptr;
        // Only notification requests whose address can be read are considered.
        if (FAILED(args->get_PermissionKind(&kind)) || kind != COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS ||
            FAILED(args->get_Uri(&uri))) {
            return false;
        }
        const std::string address = take_text(uri);
        // With no hook set, notifications are refused too.
        return m_setup.hooks.allows_notifications && m_setup.hooks.allows_notifications(address);
    }

    // The app-local origin, and the bridge's path on each bridge origin, are answered by the
    // program (documents' requests only; workers never reach it).
    bool filter_requests() {
        // Source-kind filtering needs ICoreWebView2_22; without it the start fails rather than
        // serve the origin another way.
        const auto sourced = query<ICoreWebView2_22>(m_view.get(), IID_ICoreWebView2_22);
        if (!sourced) {
            return failed(Error{ErrorKind::platform, "the WebView2 Runtime is too old: it cannot serve the app-local origin"}),
                   false;
        }
        std::vector<std::string> patterns{std::string(k_app_local_origin) + "/*"};
        // Each bridge origin gets its origin, k_bridge_path and *, so only that path is answered,
        // not the rest of the site.
        for (const std::string& origin : m_setup.bridge_origins) patterns.push_back(origin + std::string(k_bridge_path) + "*");
        for (const std::string& pattern : patterns) {
            if (!check(sourced->AddWebResourceRequestedFilterWithRequestSourceKinds(
                           to_wide(pattern).c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL,
                           COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT),
                       "cannot serve the app-local origin")) {
                return false;
            }
        }
        return true;
    }

    bool listen() {
        auto alive = m_alive;
        ICoreWebView2* view = m_view.get();
        HRESULT added = subscribe(
            view, &ICoreWebView2::add_NavigationStarting, &ICoreWebView2::remove_NavigationStarting,
            QUORVEL_HANDLER(ICoreWebView2NavigationStartingEventHandler,
                            [this, alive](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
                                LPWSTR uri = nullptr;
                                if (!*alive) return S_OK;
                                // A navigation whose address cannot be read is cancelled rather
                                // than let through unchecked.
                                if (FAILED(args->get_Uri(&uri))) return args->put_Cancel(TRUE);
                                const std::string address = take_text(uri);
                                if (m_setup.hooks.on_navigation_starting && !m_setup.hooks.on_navigation_starting(address)) {
                                    return args->put_Cancel(TRUE);
                                }
                                // Only allowed navigations become the address a restart returns
                                // to.
                                m_last_address = address;
                                return S_OK;
                            }),
            m_subscriptions);
        if (SUCCEEDED(added)) {
            added = subscribe(view, &ICoreWebView2::add_ContentLoading, &ICoreWebView2::remove_ContentLoading,
                              QUORVEL_HANDLER(ICoreWebView2ContentLoadingEventHandler,
                                              [this, alive](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) {
                                                  if (!*alive) return S_OK;
                                                  ++m_document;  // answers to the old document are dropped
                                                  if (m_setup.hooks.on_document_replaced) m_setup.hooks.on_document_replaced();
                                                  return S_OK;
                                              }),
                              m_subscriptions);
        }
        if (SUCCEEDED(added)) {
            added = subscribe(view, &ICoreWebView2::add_NewWindowRequested, &ICoreWebView2::remove_NewWindowRequested,
                              QUORVEL_HANDLER(ICoreWebView2NewWindowRequestedEventHandler,
                                              [this, alive](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
                                                  // Handled first, so the window is refused even when
                                                  // the address cannot be read or the view is gone.
                                                  const HRESULT handled = args->put_Handled(TRUE);  // no window is ever opened
                                                  LPWSTR uri = nullptr;
                                                  if (*alive && SUCCEEDED(args->get_Uri(&uri))) {
                                                      const std::string address = take_text(uri);
                                                      if (m_setup.hooks.on_new_window) m_setup.hooks.on_new_window(address);
                                                  }
                                                  return handled;
                                              }),
                              m_subscriptions);
        }
        if (SUCCEEDED(added)) {
            added = subscribe(view, &ICoreWebView2::add_ProcessFailed, &ICoreWebView2::remove_ProcessFailed,
                              QUORVEL_HANDLER(ICoreWebView2ProcessFailedEventHandler,
                                              [this, alive](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
                                                  COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
                                                  if (*alive && SUCCEEDED(args->get_ProcessFailedKind(&kind))) process_failed(kind);
                                                  return S_OK;
                                              }),
                              m_subscriptions);
        }
        if (SUCCEEDED(added)) {
            added = subscribe(view, &ICoreWebView2::add_WebMessageReceived, &ICoreWebView2::remove_WebMessageReceived,
                              QUORVEL_HANDLER(ICoreWebView2WebMessageReceivedEventHandler,
                                              [this, alive](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
                                                  LPWSTR json = nullptr;
                                                  LPWSTR source = nullptr;
                                                  // The message stays JSON text here; receive_message
                                                  // parses it.
                                                  if (!*alive || FAILED(args->get_WebMessageAsJson(&json))) return S_OK;
                                                  std::string message = take_text(json);
                                                  // The page it came from as the engine attributes it, never as it says.
                                                  if (FAILED(args->get_Source(&source))) return S_OK;
                                                  receive_message(message, take_text(source));
                                                  return S_OK;
                                              }),
                              m_subscriptions);
        }
        if (SUCCEEDED(added)) {
            added = subscribe(view, &ICoreWebView2::add_WebResourceRequested, &ICoreWebView2::remove_WebResourceRequested,
                              QUORVEL_HANDLER(ICoreWebView2WebResourceRequestedEventHandler,
                                              [this, alive](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
                                                  // The arguments are kept past the event, since the
                                                  // answer may come later through a deferral.
                                                  if (*alive) receive_request(retained(args));
                                                  return S_OK;
                                              }),
                              m_subscriptions);
        }
        if (SUCCEEDED(added)) {
            if (auto downloads = query<ICoreWebView2_4>(view, IID_ICoreWebView2_4)) {
                added = subscribe(downloads.get(), &ICoreWebView2_4::add_DownloadStarting, &ICoreWebView2_4::remove_DownloadStarting,
                                  QUORVEL_HANDLER(ICoreWebView2DownloadStartingEventHandler,
                                                  [this, alive](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) {
                                                      return *alive ? start_download(args) : S_OK;
                                                  }),
                                  m_subscriptions);
            }
        }
        return check(added, "cannot follow the web view's events");
    }

    void process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
        // An ended page process only tells the window; this view and its engine stay.
        if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED) {
            if (m_setup.hooks.on_process_failed) m_setup.hooks.on_process_failed();
            return;
        }
        // Every kind other than the browser process exiting is ignored.
        if (kind != COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) return;
        // The whole engine has gone: a new environment and web view take its place, on the
        // page the old one showed. Not from inside the old one's event.
        m_setup.post_to_main([this, alive = m_alive] {
            if (*alive) restart();
        });
    }

    void restart() {
        // m_first_address makes the new view open the last allowed address once its scripts are in
        // place.
        close();
        m_first_address = m_last_address;
        // m_remake makes a fresh environment with the same options and profile folder.
        const HRESULT asked = m_remake([this, alive = m_alive](HRESULT made, ComPtr<ICoreWebView2Environment> environment) {
            if (!*alive) return;
            if (FAILED(made) || !environment) return failed(com_error("cannot restart the web view", FAILED(made) ? made : E_POINTER));
            m_environment = std::move(environment);
            // start makes a new controller in the same parent and ready repeats the whole setup;
            // m_bounds and m_zoom carry over.
            start(m_parent);
        });
        check(asked, "cannot restart the web view");
    }

    void receive_message(const std::string& json, const std::string& source) {
        // Parsing with exceptions off yields a discarded value on bad JSON, which is_object
        // rejects.
        const auto call = nlohmann::json::parse(json, nullptr, false);
        // The adapter posts {"id":3,"message":"…"}; anything else, or no hook, is dropped without
        // a reply, and the page's promise for it stays pending.
        if (!call.is_object() || !call.contains("id") || !call["id"].is_number_integer() || !call.contains("message") ||
            !call["message"].is_string() || !m_setup.hooks.on_message) {
            return;
        }
        const auto id = call["id"].get<std::int64_t>();
        auto alive = m_alive;
        m_setup.hooks.on_message(call["message"].get<std::string>(), source,
                                 [this, alive, id, document = m_document, post = m_setup.post_to_main](std::string value) {
            // reply may run on any thread, so posting keeps every use of m_view on the main
            // thread.
            post([this, alive, id, document, value = std::move(value)] {
                if (*alive && m_view && document == m_document) {
                    // Sent as {"id":3,"value":"…"}, which the adapter uses to settle promise 3
                    // with the value.
                    m_view->PostWebMessageAsJson(to_wide(nlohmann::json{{"id", id}, {"value", value}}.dump()).c_str());
                }
            });
        });
    }

    // Keeps the event's arguments and deferral together until the program answers, so the engine
    // waits for the response.
    struct PendingRequest {
        ComPtr<ICoreWebView2WebResourceRequestedEventArgs> args;
        ComPtr<ICoreWebView2Deferral> deferral;
    };

    void receive_request(ComPtr<ICoreWebView2WebResourceRequestedEventArgs> args) {
        ComPtr<ICoreWebView2WebResourceRequest> request;
        // Without the request or the hook, the event returns undeferred and no answer is given.
        if (FAILED(args->get_Request(request.put())) || !request || !m_setup.hooks.on_request) return;
        WebRequest incoming;
        LPWSTR text = nullptr;
        // A URI or method that cannot be read leaves that field empty.
        if (SUCCEEDED(request->get_Uri(&text))) incoming.url = take_text(text);
        if (SUCCEEDED(request->get_Method(&text))) incoming.method = take_text(text);
        ComPtr<ICoreWebView2HttpRequestHeaders> headers;
        ComPtr<ICoreWebView2HttpHeadersCollectionIterator> each;
        if (SUCCEEDED(request->get_Headers(headers.put())) && headers && SUCCEEDED(headers->GetIterator(each.put())) && each) {
            BOOL more = FALSE;
            while (SUCCEEDED(each->get_HasCurrentHeader(&more)) && more) {
                LPWSTR name = nullptr;
                LPWSTR value = nullptr;
                // Names are lowered for lookups; a repeated name keeps its last value, since the
                // map assigns.
                if (SUCCEEDED(each->GetCurrentHeader(&name, &value))) incoming.headers[lower(take_text(name))] = take_text(value);
                if (FAILED(each->MoveNext(&more))) break;
            }
        }
        // The request is shared into the reader, so the body can be read after this event returns,
        // while the reader lives.
        incoming.read_body = [request = std::make_shared<ComPtr<ICoreWebView2WebResourceRequest>>(std::move(request))](
                                 std::size_t limit, std::string& body) {
            ComPtr<IStream> content;
            return SUCCEEDED((*request)->get_Content(content.put())) && read_stream(content.get(), limit, body);
        };

        auto pending = std::make_shared<PendingRequest>();
        // Without a deferral no answer could come later, so the hook is never called.
        if (FAILED(args->GetDeferral(pending->deferral.put())) || !pending->deferral) return;
        pending->args = std::move(args);
        auto alive = m_alive;
        m_setup.hooks.on_request(std::move(incoming), [this, alive, pending, post = m_setup.post_to_main](WebResponse response) {
            post([this, alive, pending, response = std::move(response)] {
                // Complete runs whether or not a response was set, so the engine is released
                // either way.
                if (*alive && m_environment) respond(pending->args.get(), response);
                pending->deferral->Complete();
            });
        });
    }

    void respond(ICoreWebView2WebResourceRequestedEventArgs* args, const WebResponse& response) {
        std::wstring headers;
        // Headers are joined as "Name: value" lines ended by CRLF, the form
        // CreateWebResourceResponse takes.
        for (const auto& [name, value] : response.headers) headers += to_wide(name) + L": " + to_wide(value) + L"\r\n";
        ComPtr<IStream> body;
        *body.put() = ::SHCreateMemStream(reinterpret_cast<const BYTE*>(response.body.data()), static_cast<UINT>(response.body.size()));
        ComPtr<ICoreWebView2WebResourceResponse> answer;
        if (body && SUCCEEDED(m_environment->CreateWebResourceResponse(body.get(), response.status, to_wide(response.reason).c_str(),
                                                                       headers.c_str(), answer.put()))) {
            args->put_Response(answer.get());
        }
    }

    HRESULT start_download(ICoreWebView2DownloadStartingEventArgs* args) {
        ComPtr<ICoreWebView2DownloadOperation> operation;
        LPWSTR uri = nullptr;
        LPWSTR suggested = nullptr;
        if (FAILED(args->get_DownloadOperation(operation.put())) || !operation || FAILED(operation->get_Uri(&uri))) {
            return args->put_Cancel(TRUE);
        }
        const std::string address = take_text(uri);
        if (FAILED(args->get_ResultFilePath(&suggested))) return args->put_Cancel(TRUE);
        const std::string suggested_path = take_text(suggested);
        // A path ending in \report.pdf gives report.pdf; with no slash, npos + 1 is 0 and the
        // whole text is the name.
        const std::string name = suggested_path.substr(suggested_path.find_last_of("\\/") + 1);
        auto target = m_setup.hooks.on_download ? m_setup.hooks.on_download(address, name) : std::nullopt;
        // No hook, or no target, cancels the download.
        if (!target) return args->put_Cancel(TRUE);
        if (FAILED(args->put_ResultFilePath(to_wide(target->path).c_str())) || !follow_download(operation.get(), std::move(target->on_end))) {
            // Nothing was written yet: the saver's partial name is simply never used.
            return args->put_Cancel(TRUE);
        }
        return args->put_Handled(TRUE);  // no download bar or dialog of the engine's own
    }

    // Hands the download's end to `on_end` once, whatever the end is.
    bool follow_download(ICoreWebView2DownloadOperation* operation, std::function<void(DownloadEnd)> on_end) {
        auto alive = m_alive;
        // operator[] creates the entry subscribe fills; it is erased when the download ends or the
        // subscription fails.
        auto& subscriptions = m_downloads[operation];
        const HRESULT added = subscribe(
            operation, &ICoreWebView2DownloadOperation::add_StateChanged, &ICoreWebView2DownloadOperation::remove_StateChanged,
            QUORVEL_HANDLER(ICoreWebView2StateChangedEventHandler,
                            [this, alive, on_end = std::move(on_end)](ICoreWebView2DownloadOperation* changed, IUnknown*) mutable {
                                COREWEBVIEW2_DOWNLOAD_STATE state{};
                                // on_end is cleared once called, so later state events for the
                                // same download do nothing.
                                if (!*alive || !on_end || FAILED(changed->get_State(&state)) ||
                                    state == COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS) {
                                    return S_OK;
                                }
                                COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason{};
                                // Only an interruption the user cancelled counts as cancelled; any
                                // other interruption is a failure.
                                const bool cancelled = state == COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED &&
                                                       SUCCEEDED(changed->get_InterruptReason(&reason)) &&
                                                       reason == COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_CANCELED;
                                std::exchange(on_end, nullptr)(state == COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED ? DownloadEnd::complete
                                                               : cancelled ? DownloadEnd::cancelled
                                                                           : DownloadEnd::failed);
                                // Not from inside the event it removes.
                                m_setup.post_to_main([this, alive, changed] {
                                    if (*alive) m_downloads.erase(changed);
                                });
                                return S_OK;
                            }),
            subscriptions);
        if (SUCCEEDED(added)) return true;
        // Removes the empty entry created above.
        m_downloads.erase(operation);
        return false;
    }

    WebViewSetup m_setup;
    MakeEnvironment m_remake;
    HWND m_parent = nullptr;
    RECT m_bounds{};
    std::string m_first_address;  // asked for before the scripts were in place
    std::string m_last_address;   // the page to come back to after a restart
    // Only increases, so a reply's saved value matches only the document it was asked from.
    std::uint64_t m_document = 0;  // counts the top-level documents shown
    // Counts script completions down; reaching zero runs scripts_added.
    size_t m_scripts_pending = 0;
    bool m_scripts_ready = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);  // false once this view is gone
    ComPtr<ICoreWebView2Environment> m_environment;
    ComPtr<ICoreWebView2Controller> m_controller;
    ComPtr<ICoreWebView2> m_view;
    // The window's zoom; the engine's own ZoomFactorChanged is held to it.
    double m_zoom;
    std::vector<Subscription> m_subscriptions;  // before the objects they hold: removed first
    std::map<ICoreWebView2DownloadOperation*, std::vector<Subscription>> m_downloads;  // each until it ends
};

// Starts once by joining COM, loading the loader, checking the runtime, finding the profile folder
// and waiting for the first environment; create then makes each view from that environment.
class WebView2Engine final : public WebViewEngine {
public:
    Result<void> start(std::string_view product_name, std::string_view identifier) override {
        // Held in m_apartment for as long as the engine lives.
        m_apartment.emplace(COINIT_APARTMENTTHREADED);
        if (!m_apartment->joined()) return fail(ErrorKind::platform, "cannot join a COM apartment for the web view");
        auto loader = WebView2Loader::load();
        if (!loader) return Unexpected<Error>(loader.error());
        m_loader.emplace(std::move(*loader));
        auto version = m_loader->runtime_version();
        if (!version) return Unexpected<Error>(version.error());
        // An empty version means the loader found no runtime: the user sees the dialog and start
        // fails.
        if (version->empty()) return tell_runtime_missing(product_name);
        auto folder = data_folder(identifier);
        if (!folder) return Unexpected<Error>(folder.error());
        m_data_folder = std::move(*folder);

        struct Made {
            bool done = false;
            HRESULT result = E_PENDING;
            ComPtr<ICoreWebView2Environment> environment;
        };
        auto made = std::make_shared<Made>();
        // Made is shared, so a handler that fires after an early return still writes to live
        // memory.
        const HRESULT asked = make_environment([made](HRESULT result, ComPtr<ICoreWebView2Environment> environment) {
            made->done = true;
            made->result = result;
            made->environment = std::move(environment);
        });
        if (FAILED(asked)) return Unexpected<Error>(com_error("cannot create the WebView2 environment", asked));
        // The loop has not started yet: the answer comes through this thread's messages.
        while (!made->done) {
            MSG message{};
            const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
            if (got <= 0) {
                // WM_QUIT is posted again so the program's own loop still sees the request to end;
                // -1, an error, also ends the start.
                if (got == 0) ::PostQuitMessage(static_cast<int>(message.wParam));
                return fail(ErrorKind::platform, "the program was asked to end while the web view was starting");
            }
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
        // A success with no environment is reported as E_POINTER.
        if (FAILED(made->result) || !made->environment) {
            return Unexpected<Error>(com_error("cannot create the WebView2 environment",
                                               FAILED(made->result) ? made->result : E_POINTER));
        }
        m_environment = std::move(made->environment);
        return {};
    }

    Result<std::unique_ptr<WebView>> create(HWND parent, WebViewSetup setup) override {
        // create needs a successful start first.
        if (!m_environment) return fail(ErrorKind::platform, "the web view has not been started");
        // The view gets the environment and a way to make another, used after the browser process
        // exits.
        auto view = std::make_unique<WebView2View>(retained(m_environment.get()),
                                                   [this](EnvironmentMade done) { return make_environment(std::move(done)); },
                                                   std::move(setup));
        // Returned at once; the controller arrives later, and failures from here on come through
        // on_failed, not this result.
        view->start(parent);
        return std::unique_ptr<WebView>(std::move(view));
    }

private:
    // Every environment, first or remade, uses the same profile folder and fresh options carrying
    // the program's browser arguments.
    HRESULT make_environment(EnvironmentMade done) {
        ComPtr<ICoreWebView2EnvironmentOptions> options;
        *options.put() = new EnvironmentOptions();
        return m_loader->create_environment(
            nullptr, m_data_folder.c_str(), options.get(),
            QUORVEL_HANDLER(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                            [done = std::move(done)](HRESULT result, ICoreWebView2Environment* environment) {
                                done(result, retained(environment));
                                return S_OK;
                            })
                .get());
    }

    std::optional<ComApartment> m_apartment;
    std::optional<WebView2Loader> m_loader;
    std::wstring m_data_folder;
    ComPtr<ICoreWebView2Environment> m_environment;
};

}  // namespace

std::unique_ptr<WebViewEngine> make_web_view_engine() { return std::make_unique<WebView2Engine>(); }

}  // namespace quorvel::win32
