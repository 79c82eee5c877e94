/*
 * Builds a top-level native window that holds one web view and answers that view's requests,
 * messages and navigations. create relies on register_class having run: without the class,
 * CreateWindowExW fails and create returns an error. create passes the object as the creation
 * parameter, window_procedure stores it in the window's user data at WM_NCCREATE, and handle then
 * takes each message for it. The engine hooks send bridge-path requests to serve_bridge, app-local
 * requests to the start-page server, and messages and navigations to the bridge and the navigation
 * rules. After WM_NCDESTROY the view is gone and m_window is null, so later calls find no window.
 */
#include "platform/win32/win32_window.h"

#include <nlohmann/json.hpp>

#include <cmath>

#include "bridge/caller.h"
#include "bridge/page_bridge.h"
#include "platform/win32/application_id.h"
#include "platform/win32/dark_frame.h"
#include "platform/win32/main_thread.h"
#include "platform/win32/wide_text.h"
#include "startpage/serve.h"

namespace quorvel::win32 {
namespace {

// The one class name that register_class registers and create asks for; the two must stay the
// same.
constexpr const wchar_t* k_class = L"QuorvelWindow";
// The scale every logical size is measured against: at this DPI one logical pixel is one physical
// pixel.
constexpr UINT k_default_dpi = USER_DEFAULT_SCREEN_DPI;

// Logical to physical pixels, rounded to the nearest: 800 at 144 DPI gives 800 * 144 / 96 = 1200,
// and 101 at 120 DPI gives 126.25, so 126.
LONG scaled(double logical, UINT dpi) {
    return static_cast<LONG>(std::lround(logical * dpi / k_default_dpi));
}

// Every status but 200 gets the reason "Refused"; the bridge's answers, its refusals and the 404
// for foreign origins all go through here.
WebResponse json_response(int status, std::string body) {
    return {.status = status,
            .reason = status == 200 ? "OK" : "Refused",
            .headers = {{"Content-Type", "application/json"}},
            .body = std::move(body)};
}

}  // namespace

Result<void> Win32WebWindow::register_class() {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.style = CS_HREDRAW | CS_VREDRAW;
    window_class.lpfnWndProc = window_procedure;
    window_class.hInstance = ::GetModuleHandleW(nullptr);
    window_class.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    window_class.lpszClassName = k_class;
    // A class that is already registered counts as success, so a second call to register_class
    // does no harm.
    if (::RegisterClassExW(&window_class) == 0 && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        return fail(ErrorKind::platform, "cannot register the window class");
    }
    return {};
}

// Copies only what the options give; the native window, brush, controls and view are made later,
// by create.
Win32WebWindow::Win32WebWindow(const WindowOptions& options, std::function<void()> on_destroyed)
    : m_label(options.label),
      m_min_inner_size(options.min_inner_size),
      m_navigation(options.navigation),
      m_bridge(options.bridge),
      m_recovery_page(options.on_content_ended),
      m_on_destroyed(std::move(on_destroyed)) {}

Result<std::unique_ptr<Win32WebWindow>> Win32WebWindow::create(const WindowOptions& options,
                                                                const Environment& environment,
                                                                std::function<void()> on_destroyed) {
    apply_application_id(environment.config.identifier);
    // The constructor is private, so std::make_unique cannot reach it and new is used.
    std::unique_ptr<Win32WebWindow> self(new Win32WebWindow(options, std::move(on_destroyed)));
    self->m_session_ending = environment.session_ending;
    const Rgba colour = options.background;
    // The brush that WM_ERASEBKGND paints with; RGB takes only three channels, so the background's
    // alpha plays no part here.
    self->m_background.reset(::CreateSolidBrush(RGB(colour.red, colour.green, colour.blue)));
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    ::CreateWindowExW(0, k_class, to_wide(options.title).c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                      CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, self.get());
    // The result of CreateWindowExW is not kept: window_procedure sets m_window at WM_NCCREATE, so
    // a null m_window here means creation failed, and self is destroyed on return.
    if (self->m_window == nullptr) return fail(ErrorKind::platform, "cannot create a window");

    if (environment.icon != nullptr) {
        ::SendMessageW(self->m_window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(environment.icon));
        ::SendMessageW(self->m_window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(environment.icon));
    }
    // The window's current DPI, or 96 if it cannot be read. An inner size of 800 by 600 at 120 DPI
    // asks for a 1000 by 750 client area, and outer_for_client adds the frame around it.
    const UINT dpi = self->dpi();
    const RECT outer = self->outer_for_client(scaled(options.inner_size.width, dpi), scaled(options.inner_size.height, dpi));
    ::SetWindowPos(self->m_window, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);

    ask_for_dark_frame(self->m_window, options.background);
    Win32WebWindow* window = self.get();
    // The controls must exist before the view, because the view is created with their zoom. Their
    // close action posts WM_CLOSE, so it runs as the close button does. The controls are owned by
    // the window, so the raw pointer in the lambda does not outlive it.
    self->m_controls = std::make_unique<ViewControls>(*window, options.view, [window] { window->close(); });
    self->m_downloads = std::make_unique<DownloadSaver>(environment.desktop, environment.post_to_main);
    // The hooks are built here and completed by add_view_hooks, both before engine.create takes
    // them.
    WebViewHooks hooks = self->hooks(environment);
    self->add_view_hooks(hooks, environment);
    // The bridge script is admitted for one origin only: the configured cloud host's.
    auto view = environment.engine.create(self->m_window, {.background = options.background,
                                                           .page_scripts = options.bridge.page_scripts,
                                                           .bridge_script = options.bridge.unkeyed_script,
                                                           .bridge_origins = {cloud_origin(environment.config.cloud_host)},
                                                           .identifier = environment.config.identifier,
                                                           .developer_tools = environment.config.developer_tools,
                                                           .zoom = self->m_controls->zoom(),
                                                           .post_to_main = environment.post_to_main,
                                                           .hooks = std::move(hooks)});
    // On failure self is destroyed on return, and its destructor destroys the native window too.
    if (!view) return Unexpected<Error>(view.error());
    self->m_view = std::move(*view);
    RECT client{};
    ::GetClientRect(self->m_window, &client);
    // The view gets the client area here because the resize done above came before the view
    // existed, and WM_SIZE skips a missing view.
    self->m_view->set_bounds(client);
    self->load_app_local(options.first_page);
    return self;
}

// The view goes first, while the native window still exists. The user data is cleared before
// DestroyWindow, so the messages sent during destruction, WM_NCDESTROY among them, reach
// DefWindowProcW and not this object. As a result, m_on_destroyed does not run when the owner
// destroys the window this way.
Win32WebWindow::~Win32WebWindow() {
    m_view.reset();
    if (m_window != nullptr) {
        ::SetWindowLongPtrW(m_window, GWLP_USERDATA, 0);
        ::DestroyWindow(m_window);
    }
}

// The request hook captures the AppConfig itself, not the Environment, so only the configuration
// has to outlive the view. The other hooks capture this.
WebViewHooks Win32WebWindow::hooks(const Environment& environment) {
    const AppConfig& config = environment.config;
    return {
        .on_request = [this, &config](WebRequest request, std::function<void(WebResponse)> respond) {
            serve(config, std::move(request), std::move(respond));
        },
        .on_message = [this](std::string message, std::string source, std::function<void(std::string)> reply) {
            // The engine attributes the message to this window's top-level document: the run's key
            // goes into its empty place here. A message that names a key of its own keeps it.
            if (message.starts_with('\n')) message.insert(0, m_bridge.key);
            // With no on_call, the message is dropped and reply is never called.
            if (m_bridge.on_call) m_bridge.on_call(message, source, m_label, std::move(reply));
        },
        .on_navigation_starting = [this](std::string_view address) {
            // With no rule set, every navigation is allowed.
            if (!m_navigation.decide) return true;
            switch (m_navigation.decide(address)) {
            case NavigationOutcome::allow:
                return true;
            case NavigationOutcome::refuse_hand_off:
                // The address goes to hand_off, if there is one, and the view stays on its page.
                if (m_navigation.hand_off) m_navigation.hand_off(address);
                return false;
            case NavigationOutcome::refuse:
                return false;
            }
            // Any value outside the three outcomes refuses.
            return false;
        },
        .on_document_replaced = [this] {
            if (m_bridge.on_document_replaced) m_bridge.on_document_replaced(m_label);
        },
        .on_new_window = [](std::string_view) {},
        .on_process_failed = [this] {
            // After the page's process fails, the page named by the recovery callback is loaded
            // again, but only if the view still exists.
            if (m_recovery_page && m_view) load_app_local(m_recovery_page());
        },
        .on_failed = environment.start_failed,
    };
}

// The bridge path is checked before the origin, so serve_bridge does its own origin check. Any
// other request off the app-local origin gets 404 with "{}". App-local requests go to the
// start-page server, which is given the assets and the configured policy.
void Win32WebWindow::serve(const AppConfig& config, WebRequest request, std::function<void(WebResponse)> respond) {
    const std::string_view origin = url_origin(request.url);
    // What follows the origin, that is the path and any query, is compared with the bridge path.
    if (request.url.substr(origin.size()).starts_with(k_bridge_path)) {
        serve_bridge(std::move(request), respond);
        return;
    }
    if (origin != k_app_local_origin) {
        respond(json_response(404, "{}"));
        return;
    }
    const startpage::Response answer = startpage::serve(request.url, *config.assets, config.content_security_policy);
    // Every status other than 200 gets the reason "Not Found". The content type is whatever the
    // start-page server chose.
    WebResponse response{.status = answer.status, .reason = answer.status == 200 ? "OK" : "Not Found",
                         .headers = {{"Content-Type", answer.content_type}}, .body = answer.body};
    // The policy header is added only when the start-page server returns one.
    if (answer.content_security_policy) response.headers.emplace_back("Content-Security-Policy", *answer.content_security_policy);
    respond(std::move(response));
}

// A call that carries bytes, sent by the window's top-level document to its own origin's bridge
// path. Only the document itself can have sent it: a request of another origin (a frame's) says
// so in its Origin header, and could not have sent the bridge's own headers without a preflight,
// which is refused here as every method but POST is. The run's key is added here, as for messages.
// The head is judged before a byte of the body is read, and no more is read than it declared.
void Win32WebWindow::serve_bridge(WebRequest request, const std::function<void(WebResponse)>& respond) {
    // Every refusal answers with the given status and an empty JSON object, so no request is left
    // without a response.
    const auto refuse = [&respond](int status) { respond(json_response(status, "{}")); };
    // A missing view, a missing bridge handler or any method other than POST is refused before the
    // headers are looked at.
    if (!m_view || !m_bridge.on_request || !m_bridge.admits_request || request.method != "POST") return refuse(403);
    const std::string page = m_view->address();
    const std::string_view origin = url_origin(request.url);
    const auto claimed = request.headers.find("origin");
    // Three things must match: the request's origin must be non-empty, must equal the origin of
    // the page the view now shows, and must equal the Origin header exactly. The header is looked
    // up under its lower-case name.
    if (origin.empty() || origin != url_origin(page) || claimed == request.headers.end() || claimed->second != origin) {
        return refuse(403);
    }
    // operator[] inserts an empty entry when the header is missing, and the run's key then fills
    // it. A key the request brought is kept.
    if (std::string& key = request.headers["quorvel-key"]; key.empty()) key = m_bridge.key;
    // The bridge reads the command from the first path segment.
    const std::string call = std::string(origin) + "/" + request.url.substr(origin.size() + k_bridge_path.size());
    // The head is judged with the key already in place, and before any of the body is read.
    if (!m_bridge.admits_request(call, request.headers)) return refuse(403);
    std::string body;
    // At most bridge_body_limit bytes, as worked out from the headers, are read, and a failed read
    // answers 400. A request with no reader goes on with an empty body.
    if (request.read_body && !request.read_body(bridge_body_limit(request.headers), body)) return refuse(400);
    // respond is copied into the answer callback, so the callback stays valid if it is called
    // after this method returns.
    const bool accepted =
        m_bridge.on_request(call, std::move(request.headers), std::move(body), page, m_label,
                            [respond](std::string envelope) { respond(json_response(200, std::move(envelope))); });
    // A dropped call gets no answer, but its request is not left open.
    if (!accepted) refuse(403);
}

void Win32WebWindow::load_app_local(const std::string& path) {
    // The path is put after the origin and a slash, so "index.html" loads the app-local origin
    // followed by "/index.html".
    if (m_view) m_view->navigate(std::string(k_app_local_origin) + "/" + path);
}

void Win32WebWindow::deliver_to_page(std::string_view document, const std::string& detail) {
    // The isolated world drops it if the window shows another document by the time it runs.
    if (m_view) {
        // Both strings are JSON-encoded, which makes them valid script string literals, and they
        // are passed detail first, then document.
        m_view->run_isolated("window.__quorvel_deliver(" + nlohmann::json(detail).dump() + ", " +
                             nlohmann::json(document).dump() + ")");
    }
}

void Win32WebWindow::unminimize() {
    // Does nothing unless the window is minimized.
    if (m_window != nullptr && ::IsIconic(m_window)) ::ShowWindow(m_window, SW_RESTORE);
}

void Win32WebWindow::focus() {
    if (m_window == nullptr) return;
    ::SetForegroundWindow(m_window);
    if (m_view) m_view->focus();
}

void Win32WebWindow::close() {
    // The message is posted, not sent, so the close runs from the message loop after the caller
    // returns. It then follows the WM_CLOSE path: handlers hear of it and the window is destroyed.
    if (m_window != nullptr) ::PostMessageW(m_window, WM_CLOSE, 0, 0);
}

void Win32WebWindow::emit(const WindowEvent& event) {
    // Handlers run in the order they were added.
    for (const auto& handler : m_handlers) handler(event);
}

// Moves and resizes are reported when the placement differs from the one reported last.
void Win32WebWindow::report_placement() {
    // A read that fails reports nothing. Because m_position and m_size start empty, the first
    // successful read is always reported.
    const auto position = outer_position();
    if (position && m_position != *position) {
        m_position = *position;
        emit(WindowMoved{*position});
    }
    const auto size = inner_size();
    if (size && m_size != *size) {
        m_size = *size;
        emit(WindowResized{*size});
    }
}

LRESULT CALLBACK Win32WebWindow::window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
    // Messages that arrive before WM_NCCREATE find no user data and go to DefWindowProcW.
    if (message == WM_NCCREATE) {
        auto* self = static_cast<Win32WebWindow*>(reinterpret_cast<const CREATESTRUCTW*>(lparam)->lpCreateParams);
        self->m_window = window;
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<Win32WebWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    // The user data is null before WM_NCCREATE and after WM_NCDESTROY or the destructor has
    // cleared it.
    if (self == nullptr) return ::DefWindowProcW(window, message, wparam, lparam);
    return self->handle(message, wparam, lparam);
}

LRESULT Win32WebWindow::handle(UINT message, WPARAM wparam, LPARAM lparam) {
    const HWND window = m_window;
    switch (message) {
    // The smallest frame the user can drag to is the minimum inner size, scaled for the current
    // DPI, with the frame added: 400 by 300 at 144 DPI needs a 600 by 450 client area.
    case WM_GETMINMAXINFO: {
        const UINT current = dpi();
        const RECT outer = outer_for_client(scaled(m_min_inner_size.width, current), scaled(m_min_inner_size.height, current));
        auto* limits = reinterpret_cast<MINMAXINFO*>(lparam);
        limits->ptMinTrackSize = {outer.right - outer.left, outer.bottom - outer.top};
        return 0;
    }
    // The window takes the position and size the system suggests for the new DPI.
    case WM_DPICHANGED: {
        const auto* suggested = reinterpret_cast<const RECT*>(lparam);
        ::SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                       suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_SIZE:
        // A minimized window's client area is empty, so the view keeps its bounds. The placement
        // is still checked.
        if (m_view && wparam != SIZE_MINIMIZED) {
            RECT client{};
            ::GetClientRect(window, &client);
            m_view->set_bounds(client);
        }
        report_placement();
        return 0;
    case WM_MOVE:
        // The view is told it has moved, even though its size has not changed.
        if (m_view) m_view->moved();
        report_placement();
        return 0;
    case WM_ERASEBKGND: {
        // What shows before the web view has painted: the page's own background, not white.
        RECT client{};
        ::GetClientRect(window, &client);
        ::FillRect(reinterpret_cast<HDC>(wparam), &client, static_cast<HBRUSH>(m_background.get()));
        // Returning non-zero tells the system that the background has been erased.
        return 1;
    }
    case WM_SETFOCUS:
        if (m_view) m_view->focus();
        return 0;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        // The window's own keys while the frame, not the page, has the focus.
        if (m_controls && m_view && m_controls->take(static_cast<UINT>(wparam), *m_view)) return 0;
        return ::DefWindowProcW(window, message, wparam, lparam);
    case WM_CLOSE:
        // Handlers hear of the close while the window still exists and can still read its
        // placement. Nothing here can cancel the close: DestroyWindow always follows.
        emit(WindowCloseRequested{});
        ::DestroyWindow(window);
        return 0;
    case WM_ENDSESSION:
        // The session ends and the process with it once this returns: as at a close, the
        // window's last placement is taken, then the exit clean-up runs here and now.
        if (wparam == TRUE) {
            emit(WindowCloseRequested{});
            if (m_session_ending) m_session_ending();
        }
        return 0;
    case WM_NCDESTROY: {
        // The view is dropped first. m_window is then cleared, so every later placement call
        // reports that the window is gone.
        m_view.reset();
        m_window = nullptr;
        ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        // The callback may delete this window object: run it from a local copy.
        if (auto on_destroyed = std::move(m_on_destroyed)) on_destroyed();
        return ::DefWindowProcW(window, message, wparam, lparam);
    }
    default:
        return ::DefWindowProcW(window, message, wparam, lparam);
    }
}

UINT Win32WebWindow::dpi() const {
    // GetDpiForWindow returns 0 on failure, and a missing window also gives 0; both fall back to
    // 96.
    const UINT found = m_window != nullptr ? ::GetDpiForWindow(m_window) : 0;
    return found != 0 ? found : k_default_dpi;
}

// Grows a client rectangle by the frame of the window's current styles at its current DPI, with no
// menu. The left and top go negative, and right minus left is the outer width.
RECT Win32WebWindow::outer_for_client(LONG width, LONG height) const {
    RECT rect{0, 0, width, height};
    const auto style = static_cast<DWORD>(::GetWindowLongPtrW(m_window, GWL_STYLE));
    const auto extended = static_cast<DWORD>(::GetWindowLongPtrW(m_window, GWL_EXSTYLE));
    ::AdjustWindowRectExForDpi(&rect, style, FALSE, extended, dpi());
    return rect;
}

}  // namespace quorvel::win32
