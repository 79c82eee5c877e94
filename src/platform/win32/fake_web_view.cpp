// A stand-in for the system's web view, for test builds: a child window that serves each page
// it is sent to from the app-local origin and shows the outcome as its text ("200 <address>"),
// so that everything around the web view runs, and can be watched, where no engine exists.
#include "platform/win32/unique_handle.h"
#include "platform/win32/web_view.h"
#include "platform/win32/wide_text.h"

namespace quorvel::win32 {
namespace {

// RegisterClassExW is called again on every create; a repeat registration of this name fails, and
// windows keep using the first registration and its background brush.
constexpr const wchar_t* k_class = L"QuorvelFakeWebView";

// FakeWebView owns its child window through UniqueWindow, so destroying the view destroys the
// window.
class FakeWebView final : public WebView {
public:
    FakeWebView(HWND window, WebViewHooks hooks) : m_window(window), m_hooks(std::move(hooks)) {}

    void set_bounds(const RECT& bounds) override {
        ::MoveWindow(m_window.get(), bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top,
                     TRUE);
    }
    void focus() override { ::SetFocus(m_window.get()); }
    // The hooks run in navigation order. The starting hook may veto the navigation; otherwise the
    // address is recorded and the document-replaced hook runs. Only addresses under the app-local
    // origin, and only when on_request is set, are served.
    void navigate(std::string_view address) override {
        if (m_hooks.on_navigation_starting && !m_hooks.on_navigation_starting(address)) return;
        m_address = address;
        if (m_hooks.on_document_replaced) m_hooks.on_document_replaced();
        if (!address.starts_with(k_app_local_origin) || !m_hooks.on_request) return;
        const HWND window = m_window.get();
        m_hooks.on_request({.method = "GET", .url = m_address, .headers = {}},
                           [window, address = m_address](WebResponse response) {
                               const std::string text = std::to_string(response.status) + " " + address;
                               ::SetWindowTextW(window, to_wide(text).c_str());
                           });
    }
    // run_isolated, moved, reload, set_zoom and print have no effect in this view.
    void run_isolated(std::string_view) override {}
    void moved() override {}
    std::string address() const override { return m_address; }
    void reload(Reload) override {}
    void set_zoom(double) override {}
    void print() override {}

private:
    UniqueWindow m_window;
    WebViewHooks m_hooks;
    std::string m_address;
};

class FakeEngine final : public WebViewEngine {
public:
    // Nothing needs starting, so both arguments are ignored and the call always succeeds.
    Result<void> start(std::string_view, std::string_view) override { return {}; }

    Result<std::unique_ptr<WebView>> create(HWND parent, WebViewSetup setup) override {
        WNDCLASSEXW window_class{};
        window_class.cbSize = sizeof window_class;
        window_class.lpfnWndProc = ::DefWindowProcW;
        window_class.hInstance = ::GetModuleHandleW(nullptr);
        // The setup's background colour becomes the class brush, so the still-empty child window
        // is painted in the page's colour.
        window_class.hbrBackground = ::CreateSolidBrush(
            RGB(setup.background.red, setup.background.green, setup.background.blue));
        window_class.lpszClassName = k_class;
        ::RegisterClassExW(&window_class);
        const HWND window = ::CreateWindowExW(0, k_class, L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, parent, nullptr,
                                              window_class.hInstance, nullptr);
        if (window == nullptr) return fail(ErrorKind::platform, "cannot create the stand-in web view");
        return std::make_unique<FakeWebView>(window, std::move(setup.hooks));
    }
};

}  // namespace

std::unique_ptr<WebViewEngine> make_web_view_engine() { return std::make_unique<FakeEngine>(); }

}  // namespace quorvel::win32
