// A stand-in for the web view's loader library and its runtime, for the tests of the shipped
// program under Wine (where the runtime cannot run). Its objects implement the SDK's own
// interfaces and play a scripted browser:
//
//   <its folder>\standin.conf      read once: "runtime none", "environment fail", "controller fail"
//   <its folder>\standin.commands  read as the test appends to it, one command a line:
//       navigate <address>          the page goes to an address by itself
//       post <json>                 the top page posts a message to the program
//       post-many <n> <json>        posts it n times, each once the one before was answered
//       request <method> <address>  the page asks the app-local origin for something
//       fetch <json>                the page sends a request: {"method", "uri", "headers", "body"},
//                                   or "body_bytes" pattern bytes in place of "body"
//       write <json>                the page sends "total" pattern bytes in pieces of "piece"
//                                   bytes, each once the one before was answered: {"uri",
//                                   "headers", "total", "piece"} (byte i is pattern_byte(i))
//       frame-created               a frame of the page is made
//       new-window <address>        the page asks for a new window
//       process-exit render|browser a process of the engine ends
//       key <keys>                  the user presses keys, e.g. "ctrl+shift+r", "f11", "alt+left"
//       fullscreen on|off           the page shows or leaves an element full screen
//       site-zoom <factor>          the engine brings back a site's own zoom on navigation
//       permission <kind> <address> the page at the address asks for a permission
//       context-menu                the user opens the context menu on a link in an editable field
//       download <address> <name>   the page downloads a file the engine would save under the name
//       download-fail <address> <name>  the same, and the network fails half-way
//   <its folder>\standin.log       what the program asked for and what it answered, one line each
//   <its folder>\standin.scripts   the text of every script the program added
//
// At the end it writes how many of its objects are still held and how many handlers are still
// subscribed: both are 0 when the program released everything.
#include <windows.h>
#include <shlwapi.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "webview2_stubs.h"

namespace {

// Raised by every Object constructor and lowered by its destructor; the end report prints it.
std::atomic<long> g_objects{0};      // of this library, alive
// Raised by each Event::add and lowered by each remove or clear, so it counts the program's
// handler references still held.
std::atomic<long> g_subscribed{0};   // the program's handlers held by events
// Set in DllMain on attach; own_folder uses it so the control files are found next to the library,
// not next to the program that loaded it.
HMODULE g_module = nullptr;

// The folder part of the library's own path, keeping its last backslash, so a file name can be
// appended directly.
std::wstring own_folder() {
    wchar_t path[MAX_PATH]{};
    ::GetModuleFileNameW(g_module, path, MAX_PATH);
    std::wstring folder(path);
    // With no backslash, find_last_of gives npos, adding 1 gives 0, and the result is empty.
    return folder.substr(0, folder.find_last_of(L'\\') + 1);
}

std::filesystem::path own_file(const wchar_t* name) { return std::filesystem::path(own_folder() + name); }

// Converts to UTF-8 in two passes: the first call only measures, the second writes into a buffer
// of exactly that size. Empty text returns at once without calling the system.
std::string narrow(const std::wstring& text) {
    if (text.empty()) return {};
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

// The same two-pass conversion as narrow, from UTF-8 back to UTF-16.
std::wstring widen(const std::string& text) {
    if (text.empty()) return {};
    const int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

// The file is opened for each line, so every line is on disk as soon as it is written and the test
// can read the log while the program still runs.
void log_line(const std::string& line) {
    std::ofstream out(own_file(L"standin.log"), std::ios::app | std::ios::binary);
    // Binary mode writes a bare "\n", so the log's line ends are not translated.
    out << line << "\n";
}

// True when some whole line of standin.conf equals `wanted`. The file is read again on every call,
// and a missing file means false.
bool configured(const std::string& wanted) {
    std::ifstream in(own_file(L"standin.conf"));
    for (std::string line; std::getline(in, line);) {
        // A line ending in "\r\n" still matches.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line == wanted) return true;
    }
    return false;
}

// Returns a copy of the text, terminator included, in memory from CoTaskMemAlloc, which the caller
// frees with CoTaskMemFree as COM requires; "abc" takes 8 bytes.
HRESULT copy_out(const std::wstring& text, LPWSTR* out) {
    if (out == nullptr) return E_POINTER;
    const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    *out = static_cast<LPWSTR>(::CoTaskMemAlloc(bytes));
    if (*out == nullptr) return E_OUTOFMEMORY;
    ::memcpy(*out, text.c_str(), bytes);
    return S_OK;
}

// Work for the program's message loop, as the runtime's answers come: never inside the call.
std::deque<std::function<void()>> g_later;
// How many lines of standin.commands have already been handled; each tick starts after them, so no
// command runs twice.
size_t g_commands_read = 0;
void run_command(const std::string& line);

// Each job is moved out and removed before it runs, so a job that calls later() to queue more work
// is run in the same pass.
void run_later() {
    while (!g_later.empty()) {
        auto job = std::move(g_later.front());
        g_later.pop_front();
        job();
    }
}

// The commands are read on a timer; the work comes through a window of its own, at once.
constexpr UINT k_run_later = WM_APP + 1;
HWND g_mailbox = nullptr;

// The message-only window's procedure: its own message empties the queue, and every other message
// gets the default handling.
LRESULT CALLBACK mailbox_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
    if (message != k_run_later) return ::DefWindowProcW(window, message, wparam, lparam);
    run_later();
    return 0;
}

// Called by the thread's timer every 20 ms. It runs queued work first, then reads the whole
// command file again and runs only the lines past g_commands_read.
void CALLBACK tick(HWND, UINT, UINT_PTR, DWORD) noexcept {
    run_later();
    std::ifstream in(own_file(L"standin.commands"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // A last line without its end may still be being written.
    while (g_commands_read < lines.size()) {
        std::string line = lines[g_commands_read++];
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Blank lines are counted as read but do nothing.
        if (!line.empty()) run_command(line);
    }
}

// The id of the timer that drives tick, 0 until later() first starts it.
UINT_PTR g_timer = 0;

// Queues a job for the program's message loop, never inside the caller's own call. The first call
// starts the timer and creates the message-only window; each call posts a message so the job runs
// soon, and the timer also picks it up if the window could not be made.
void later(std::function<void()> job) {
    // With no window given, SetTimer returns a new timer id and calls tick from the message loop
    // of this thread.
    if (g_timer == 0) g_timer = ::SetTimer(nullptr, 0, 20, tick);
    if (g_mailbox == nullptr) {
        WNDCLASSW mailbox{};
        mailbox.lpfnWndProc = mailbox_procedure;
        mailbox.hInstance = g_module;
        mailbox.lpszClassName = L"QuorvelStandInMailbox";
        ::RegisterClassW(&mailbox);
        // HWND_MESSAGE makes a window that only receives messages and is never shown.
        g_mailbox = ::CreateWindowExW(0, mailbox.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, g_module, nullptr);
    }
    g_later.push_back(std::move(job));
    if (g_mailbox != nullptr) ::PostMessageW(g_mailbox, k_run_later, 0, 0);
}

// The bytes of a test write: byte i of the file is pattern_byte(i).
char pattern_byte(std::uint64_t i) { return static_cast<char>((i * 2654435761u) >> 24); }

// Elapsed milliseconds since a GetTickCount64 reading.
std::uint64_t milliseconds_since(ULONGLONG start) { return ::GetTickCount64() - start; }

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
// One object of the stand-in: counted, and answering for every interface in `iids`.
template <class Stub>
class Object : public Stub {
public:
    // Each object counts itself while it lives, for the end report.
    Object() { ++g_objects; }
    virtual ~Object() { --g_objects; }
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    // Hands out the object for IUnknown and for each id its class's answers() accepts, adding a
    // reference for the caller; any other id gets E_NOINTERFACE with *out set to null.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) noexcept override {
        if (out == nullptr) return E_POINTER;
        *out = nullptr;
        if (iid != IID_IUnknown && !answers(iid)) return E_NOINTERFACE;
        *out = static_cast<Stub*>(this);
        this->AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() noexcept override { return ++m_references; }
    // The count left is taken before the possible delete, so nothing is read from a deleted
    // object. The virtual destructor lets delete this run the derived class's cleanup.
    ULONG STDMETHODCALLTYPE Release() noexcept override {
        const ULONG left = --m_references;
        if (left == 0) delete this;
        return left;
    }

protected:
    // Each class lists the interface ids it accepts beyond IUnknown.
    virtual bool answers(REFIID iid) const = 0;

private:
    // Starts at 1: the creator owns that one reference, and the last Release deletes the object.
    std::atomic<ULONG> m_references{1};
};
#pragma GCC diagnostic pop

// A new object whose one reference the caller owns.
template <class T, class... Args>
T* make(Args&&... args) {
    // No AddRef is done here; the starting count of 1 is the caller's.
    return new T(std::forward<Args>(args)...);
}

// The program's handlers of one event, each held once.
template <class Handler>
class Event {
public:
    ~Event() { clear(); }
    // Keeps one reference to the handler under a new token; tokens count up from 1 and are never
    // reused within one event. A null handler or token is refused with E_POINTER.
    HRESULT add(Handler* handler, EventRegistrationToken* token) {
        if (handler == nullptr || token == nullptr) return E_POINTER;
        handler->AddRef();
        ++g_subscribed;
        token->value = ++m_next;
        m_handlers[token->value] = handler;
        return S_OK;
    }
    // An unknown or already removed token is ignored and still gives S_OK.
    HRESULT remove(EventRegistrationToken token) {
        const auto found = m_handlers.find(token.value);
        if (found == m_handlers.end()) return S_OK;
        found->second->Release();
        --g_subscribed;
        m_handlers.erase(found);
        return S_OK;
    }
    template <class... Args>
    void fire(Args... args) {
        // The copy lets a handler remove itself, or others, while the loop runs.
        const auto handlers = m_handlers;  // a handler may remove itself
        for (const auto& [token, handler] : handlers) {
            // The copied map holds no references, so the extra reference keeps the handler alive
            // even if it removes itself during its own call.
            handler->AddRef();
            const HRESULT result = handler->Invoke(args...);
            handler->Release();
            // A failing handler is logged and the rest still run; the failure goes no further.
            if (FAILED(result)) log_line("handler failed");
        }
    }
    size_t size() const { return m_handlers.size(); }
    // Releases every handler still held and lowers the count for each; the destructor calls it
    // too, so an event that dies with subscribers still balances g_subscribed.
    void clear() {
        for (const auto& [token, handler] : m_handlers) {
            handler->Release();
            --g_subscribed;
        }
        m_handlers.clear();
    }

private:
    std::int64_t m_next = 0;
    std::map<std::int64_t, Handler*> m_handlers;
};

class Deferral final : public Object<Unimplemented<ICoreWebView2Deferral>> {
public:
    explicit Deferral(std::function<void()> done) : m_done(std::move(done)) {}
    // Runs the completion once; a second call gets E_UNEXPECTED.
    HRESULT STDMETHODCALLTYPE Complete() override {
        if (!m_done) return E_UNEXPECTED;
        auto done = std::move(m_done);
        // A moved-from std::function has an unspecified state, so it is set to null explicitly
        // before the call, which also makes a call to Complete from inside `done` fail.
        m_done = nullptr;
        done();
        return S_OK;
    }

private:
    bool answers(REFIID iid) const override { return iid == IID_ICoreWebView2Deferral; }
    std::function<void()> m_done;
};

// Walks a copy of the request's headers from the first; m_at past the end means no current header.
class HeaderIterator final : public Object<Unimplemented<ICoreWebView2HttpHeadersCollectionIterator>> {
public:
    explicit HeaderIterator(std::vector<std::pair<std::wstring, std::wstring>> headers) : m_headers(std::move(headers)) {}
    HRESULT STDMETHODCALLTYPE GetCurrentHeader(LPWSTR* name, LPWSTR* value) override {
        if (m_at >= m_headers.size()) return E_INVALIDARG;
        const HRESULT named = copy_out(m_headers[m_at].first, name);
        // If copying the name fails, its error is returned and the value is not copied.
        return FAILED(named) ? named : copy_out(m_headers[m_at].second, value);
    }
    HRESULT STDMETHODCALLTYPE get_HasCurrentHeader(BOOL* has) override {
        *has = m_at < m_headers.size();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE MoveNext(BOOL* has) override {
        // Stops at the end, so further calls keep reporting no header.
        if (m_at < m_headers.size()) ++m_at;
        *has = m_at < m_headers.size();
        return S_OK;
    }

private:
    bool answers(REFIID iid) const override { return iid == IID_ICoreWebView2HttpHeadersCollectionIterator; }
    std::vector<std::pair<std::wstring, std::wstring>> m_headers;
    size_t m_at = 0;
};

class RequestHeaders final : public Object<Unimplemented<ICoreWebView2HttpRequestHeaders>> {
public:
    explicit RequestHeaders(std::vector<std::pair<std::wstring, std::wstring>> headers) : m_headers(std::move(headers)) {}
    // Each call makes a new iterator at the first header, over its own copy of the list.
    HRESULT STDMETHODCALLTYPE GetIterator(ICoreWebView2HttpHeadersCollectionIterator** iterator) override {
        *iterator = make<HeaderIterator>(m_headers);
        return S_OK;
    }

private:
    bool answers(REFIID iid) const override { return iid == IID_ICoreWebView2HttpRequestHeaders; }
    std::vector<std::pair<std::wstring, std::wstring>> m_headers;
};

class Request final : public Object<Unimplemented<ICoreWebView2WebResourceRequest>> {
public:
    Request(std::wstring method, std::wstring uri, std::vector<std::pair<std::wstring, std::wstring>> headers, std::string body)
        : m_method(std::move(method)), m_uri(std::move(uri)), m_headers(std::move(headers)), m_body(std::move(body)) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return copy_out(m_uri, uri); }
    HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override { return copy_out(m_method, method); }
    // Each read of the body is logged, so the test can see whether the program asked for it. An
    // empty body is given as a null stream.
    HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override {
        log_line("content read of " + narrow(m_uri));
        *content = m_body.empty() ? nullptr
                                  : ::SHCreateMemStream(reinterpret_cast<const BYTE*>(m_body.data()), static_cast<UINT>(m_body.size()));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders** headers) override {
        *headers = make<RequestHeaders>(m_headers);
        return S_OK;
    }

private:
    bool answers(REFIID iid) const override { return iid == IID_ICoreWebView2WebResourceRequest; }
    std::wstring m_method;
    std::wstring m_uri;
    std::vector<std::pair<std::wstring, std::wstring>> m_headers;
    std::string m_body;
};

class Response final : public Object<Unimplemented<ICoreWebView2WebResourceResponse>> {
public:
    // Reads the whole stream into m_body at once, 64 KiB at a time, stopping at a failed read or a
    // read of 0 bytes; a null stream leaves the body empty. The stream itself is not kept.
    Response(IStream* content, int status, std::wstring reason, std::wstring headers)
        : m_status(status), m_reason(std::move(reason)), m_headers(std::move(headers)) {
        char buffer[65536];
        ULONG got = 0;
        while (content != nullptr && SUCCEEDED(content->Read(buffer, sizeof buffer, &got)) && got > 0) m_body.append(buffer, got);
    }
    HRESULT STDMETHODCALLTYPE get_StatusCode(int* status) override {
        *status = m_status;
        return S_OK;
    }
    // The answer as one log line: status, the headers the test looks at, the body's length.
    std::string describe() const {
        std::string line = std::to_string(m_status);
        std::wistringstream lines(m_headers);
        for (std::wstring header; std::getline(lines, header);) {
            if (!header.empty() && header.back() == L'\r') header.pop_back();
            const std::wstring name = header.substr(0, header.find(L':'));
            if (lstrcmpiW(name.c_str(), L"Content-Security-Policy") == 0 || lstrcmpiW(name.c_str(), L"Content-Type") == 0) {
                line += " [" + narrow(header) + "]";
            }
        }
        line += " bytes=" + std::to_string(m_body.size());
        // Bodies over 400 bytes are described by their length alone.
        return m_body.size() <= 400 ? line + " " + m_body : line;
    }
    const std::string& body() const { return m_body; }

private:
    bool answers(REFIID iid) const override { return iid == IID_ICoreWebView2WebResourceResponse; }
    int m_status;
    std::wstring m_reason;
    std::wstring m_headers;
    std::string m_body;
};

// One request to the program: it owns the Request's reference it was given and, once set, a
// reference to the response. `answered` runs once, either when the handlers are done or when a
// deferral completes.
class RequestedArgs final : public Object<Unimplemented<ICoreWebView2WebResourceRequestedEventArgs>> {
public:
    RequestedArgs(Request* request, std::function<void(RequestedArgs*)> answered)
        : m_request(request), m_answered(std::move(answered)) {}
    ~RequestedArgs() override {
        m_request->Release();
        if (m_response != nullptr) m_response->Release();
    }
    HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override {
        m_request->AddRef();
        *request = m_request;
        return S_OK;
    }
    // The new response is referenced before the old one is released, so putting the same object
    // twice cannot free it. The cast holds only for responses made by
    // Environment::CreateWebResourceResponse.
    HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override {
        if (response == nullptr) return E_INVALIDARG;
        response->AddRef();
        if (m_response != nullptr) m_response->Release();
        m_response = static_cast<Response*>(response);
        return S_OK;
    }
    // Marks the request as deferred and takes a reference to itself, so these arguments outlive
    // the handlers until the deferral completes; the completion answers, then gives that reference
    // back.
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override {
        m_deferred = true;
        AddRef();
        *deferral = make<Deferral>([this] {
            answer();
            Release();
        });
        return S_OK;
    }
    // After the handlers ran: answered now unless deferred.
    void handlers_done() {
        // Without a deferral the answer comes right after the handlers; with one it waits for
        // Complete.
        if (!m_deferred) answer();
    }
    Response* response() const { return m_response; }

private:
    // `answered` is cleared after its call, so a second deferral or call cannot answer twice.
    void answer() {
        if (m_answered) m_answered(this);
        m_answered = nullptr;
    }
    bool answers(REFIID iid) const override { return iid == IID_ICoreWebView2WebResourceRequestedEventArgs; }
    Request* m_request;
    Response* m_response = nullptr;
    bool m_deferred = false;
    std::function<void(RequestedArgs*)> m_answered;
};

// Arguments of a navigation that starts by itself: never user-initiated, never a redirect, always
// navigation id 1. The view reads the cancel flag after the handlers ran.
class NavigationArgs final : public Object<Unimplemented<ICoreWebView2NavigationStartingEventArgs>> {
public:
    explicit NavigationArgs(std::wstring uri) : m_uri(std::move(uri)) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return copy_out(m_uri, uri); }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user) override {
        *user = FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* redirected) override {
        *redirected = FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override {
        *cancel = m_cancel;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
        m_cancel = cancel;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
        *id = 1;
        return S_OK;
    }
    bool cancelled() const { return m_cancel != FALSE; }

private:
    bool answers(REFIID iid) const override { return iid == IID_ICoreWebView2NavigationStartingEventArgs; }
    std::wstring m_uri;
    BOOL m_cancel = FALSE;
};

// Arguments of content loading: never an error page, navigation id 1.
class ContentLoadingArgs final : public Object<Unimplemented<ICoreWebView2ContentLoadingEventArgs>> {
public:
    HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* error) override {
        *error = FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
        *id = 1;
        return S_OK;
    }

private:
    bool answers(REFIID iid) const override { return iid == IID_ICoreWebView2ContentLoadingEventArgs; }
};

// A message from the page, with the page's address as its source.
class MessageArgs final : public Object<Unimplemented<ICoreWebView2WebMessageReceivedEventArgs>> {
public:
    MessageArgs(std::wstring source, std::wstring json) : m_source(std::move(source)), m_json(std::move(json)) {}
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override { return copy_out(m_source, source); }
    HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) override { return copy_out(m_json, json); }
    // Always fails, so the message can only be read as JSON.
    HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR*) override { return E_INVALIDARG; }

private:
    bool answers(REFIID iid) const override { return iid == IID_ICoreWebView2WebMessageReceivedEventArgs; }
    std::wstring m_source;
    std::wstring m_json;
};

class ProcessFailedArgs final : public Object<Unimplemented<ICoreWebView2ProcessFailedEventArgs>> {
public:
    explicit ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind) : m_kind(kind) {}
    HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override {
        *kind = m_kind;
        return S_OK;
    }

private:
    bool answers(REFIID iid) const override { return iid == IID_ICoreWebView2ProcessFailedEventArgs; }
    COREWEBVIEW2_PROCESS_FAILED_KIND m_kind;
};

class NewWindowArgs final : public Object<Unimplemented<ICoreWebView2NewWindowRequestedEventArgs>> {
public:
    explicit NewWindowArgs(std::wstring uri) : m_uri(std::move(uri)) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return copy_out(m_uri, uri); }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
        m_handled = handled;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override {
        *handled = m_handled;
        return S_OK;
    }
    bool handled() const { return m_handled != FALSE; }

private:
    bool answers(REFIID iid) const override { return iid == IID_ICoreWebView2NewWindowRequestedEventArgs; }
    std::wstring m_uri;
    BOOL m_handled = FALSE;
};

// Every setting the program changes is logged, so the test can check its choices; settings that
// are not logged are not kept either.
class Settings final : public Object<Unimplemented<ICoreWebView2Settings3>> {
public:
    HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL enabled) override {
        log_line(std::string("zoom control ") + (enabled ? "on" : "off"));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_AreBrowserAcceleratorKeysEnabled(BOOL enabled) override {
        log_line(std::string("browser keys ") + (enabled ? "on" : "off"));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL enabled) override {
        log_line(std::string("developer tools ") + (enabled ? "on" : "off"));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL enabled) override {
        log_line(std::string("default context menus ") + (enabled ? "on" : "off"));
        return S_OK;
    }

private:
    // One object answers for all three settings interfaces.
    bool answers(REFIID iid) const override {
        return iid == IID_ICoreWebView2Settings || iid == IID_ICoreWebView2Settings2 || iid == IID_ICoreWebView2Settings3;
    }
};

// One key press offered to the program; the controller reads `handled` after the handlers ran.
class KeyArgs final : public Object<Unimplemented<ICoreWebView2AcceleratorKeyPressedEventArgs>> {
public:
    KeyArgs(COREWEBVIEW2_KEY_EVENT_KIND kind, UINT key) : m_kind(kind), m_key(key) {}
    HRESULT STDMETHODCALLTYPE get_KeyEventKind(COREWEBVIEW2_KEY_EVENT_KIND* kind) override {
        *kind = m_kind;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_VirtualKey(UINT* key) override {
        *key = m_key;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
        m_handled = handled;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override {
        *handled = m_handled;
        return S_OK;
    }
    bool handled() const { return m_handled != FALSE; }

private:
    bool answers(REFIID iid) const override { return iid == IID_ICoreWebView2AcceleratorKeyPressedEventArgs; }
    COREWEBVIEW2_KEY_EVENT_KIND m_kind;
    UINT m_key;
    BOOL m_handled = FALSE;
};

// One permission request; the state stays default until a handler sets it, and state() turns it
// into the word the log shows.
class PermissionArgs final : public Object<Unimplemented<ICoreWebView2PermissionRequestedEventArgs>> {
public:
    PermissionArgs(COREWEBVIEW2_PERMISSION_KIND kind, std::wstring uri) : m_kind(kind), m_uri(std::move(uri)) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return copy_out(m_uri, uri); }
    HRESULT STDMETHODCALLTYPE get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* kind) override {
        *kind = m_kind;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user) override {
        *user = TRUE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_PERMISSION_STATE* state) override {
        *state = m_state;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE state) override {
        m_state = state;
        return S_OK;
    }
    std::string state() const {
        // Any state other than allow or deny shows as "default".
        return m_state == COREWEBVIEW2_PERMISSION_STATE_ALLOW ? "allow" : m_state == COREWEBVIEW2_PERMISSION_STATE_DENY ? "deny" : "default";
    }

private:
    bool answers(REFIID iid) const override { return iid == IID_ICoreWebView2PermissionRequestedEventArgs; }
    COREWEBVIEW2_PERMISSION_KIND m_kind;
    std::wstring m_uri;
    COREWEBVIEW2_PERMISSION_STATE m_state = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
};

// A menu item by the engine's own name; "-" is a separator, "+name" a submenu.
class MenuItem final : public Object<Unimplemented<ICoreWebView2ContextMenuItem>> {
public:
    explicit MenuItem(std::wstring name) : m_name(std::move(name)) {}
    // The name is "separator" for "-", while the label keeps the raw text.
    HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* name) override { return copy_out(m_name == L"-" ? L"separator" : m_name, name); }
    HRESULT STDMETHODCALLTYPE get_Label(LPWSTR* label) override { return copy_out(m_name, label); }
    // "-" is a separator, a leading "+" makes a submenu, and anything else is a command.
    HRESULT STDMETHODCALLTYPE get_Kind(COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND* kind) override {
        *kind = m_name == L"-"          ? COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SEPARATOR
                : m_name.starts_with(L"+") ? COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SUBMENU
                                         : COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_COMMAND;
        return S_OK;
    }
    const std::wstring& name() const { return m_name; }

private:
    bool answers(REFIID iid) const override { return iid == IID_ICoreWebView2ContextMenuItem; }
    std::wstring m_name;
};

// Owns one reference to each item it was built with.
class MenuItems final : public Object<Unimplemented<ICoreWebView2ContextMenuItemCollection>> {
public:
    explicit MenuItems(const std::vector<std::wstring>& names) {
        for (const auto& name : names) m_items.push_back(make<MenuItem>(name));
    }
    ~MenuItems() override {
        for (MenuItem* item : m_items) item->Release();
    }
    HRESULT STDMETHODCALLTYPE get_Count(UINT32* count) override {
        *count = static_cast<UINT32>(m_items.size());
        return S_OK;
    }
    // The caller gets its own reference to the item.
    HRESULT STDMETHODCALLTYPE GetValueAtIndex(UINT32 index, ICoreWebView2ContextMenuItem** item) override {
        if (index >= m_items.size()) return E_INVALIDARG;
        m_items[index]->AddRef();
        *item = m_items[index];
        return S_OK;
    }
    // Releases the collection's reference; the items after it move down one place.
    HRESULT STDMETHODCALLTYPE RemoveValueAtIndex(UINT32 index) override {
        if (index >= m_items.size()) return E_INVALIDARG;
        m_items[index]->Release();
        m_items.erase(m_items.begin() + index);
        return S_OK;
    }
    // The menu as it would show: names, "-" for separators.
    std::string describe() const {
        std::string line;
        for (const MenuItem* item : m_items) line += (line.empty() ? "" : " ") + narrow(item->name());
        return line.empty() ? "(none)" : line;
    }

private:
    bool answers(REFIID iid) const override { return iid == IID_ICoreWebView2ContextMenuItemCollection; }
    std::vector<MenuItem*> m_items;
};

class MenuArgs final : public Object<Unimplemented<ICoreWebView2ContextMenuRequestedEventArgs>> {
public:
    // Takes over one reference to the collection and releases it when destroyed.
    explicit MenuArgs(MenuItems* items) : m_items(items) {}
    ~MenuArgs() override { m_items->Release(); }
    HRESULT STDMETHODCALLTYPE get_MenuItems(ICoreWebView2ContextMenuItemCollection** items) override {
        m_items->AddRef();
        *items = m_items;
        return S_OK;
    }

private:
    bool answers(REFIID iid) const override { return iid == IID_ICoreWebView2ContextMenuRequestedEventArgs; }
    MenuItems* m_items;
};

class DownloadOperation final : public Object<Unimplemented<ICoreWebView2DownloadOperation>> {
public:
    explicit DownloadOperation(std::wstring uri) : m_uri(std::move(uri)) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return copy_out(m_uri, uri); }
    HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_DOWNLOAD_STATE* state) override {
        *state = m_state;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_InterruptReason(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON* reason) override {
        *reason = m_reason;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_StateChanged(ICoreWebView2StateChangedEventHandler* handler, EventRegistrationToken* token) override {
        return m_changed.add(handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_StateChanged(EventRegistrationToken token) override { return m_changed.remove(token); }
    // Records how the download ended, then tells the state-changed handlers, with null arguments.
    void end(COREWEBVIEW2_DOWNLOAD_STATE state, COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason) {
        m_state = state;
        m_reason = reason;
        m_changed.fire(static_cast<ICoreWebView2DownloadOperation*>(this), static_cast<IUnknown*>(nullptr));
    }

private:
    bool answers(REFIID iid) const override { return iid == IID_ICoreWebView2DownloadOperation; }
    std::wstring m_uri;
    COREWEBVIEW2_DOWNLOAD_STATE m_state = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
    COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON m_reason = COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE;
    Event<ICoreWebView2StateChangedEventHandler> m_changed;
};

// The download as the program sees it when it starts: it owns one reference to the operation, and
// the path it reports can be changed by the program before the engine writes there.
class DownloadArgs final : public Object<Unimplemented<ICoreWebView2DownloadStartingEventArgs>> {
public:
    DownloadArgs(DownloadOperation* operation, std::wstring path) : m_operation(operation), m_path(std::move(path)) {}
    ~DownloadArgs() override { m_operation->Release(); }
    HRESULT STDMETHODCALLTYPE get_DownloadOperation(ICoreWebView2DownloadOperation** operation) override {
        m_operation->AddRef();
        *operation = m_operation;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override {
        *cancel = m_cancel;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
        m_cancel = cancel;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* path) override { return copy_out(m_path, path); }
    // A null path is refused and the old path kept.
    HRESULT STDMETHODCALLTYPE put_ResultFilePath(LPCWSTR path) override {
        if (path == nullptr) return E_INVALIDARG;
        m_path = path;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override {
        *handled = m_handled;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
        m_handled = handled;
        return S_OK;
    }
    bool cancelled() const { return m_cancel != FALSE; }
    bool handled() const { return m_handled != FALSE; }
    const std::wstring& path() const { return m_path; }

private:
    bool answers(REFIID iid) const override { return iid == IID_ICoreWebView2DownloadStartingEventArgs; }
    DownloadOperation* m_operation;
    std::wstring m_path;
    BOOL m_cancel = FALSE;
    BOOL m_handled = FALSE;
};

class Environment;

// The web view the program drives. Its events hold the program's handlers, and the commands from
// the test file play on it through command(); work that the engine would answer later goes through
// later().
class View final : public Object<Unimplemented<ICoreWebView2_22>> {
public:
    // Takes a reference to the environment, given back in the destructor.
    explicit View(Environment* environment);
    ~View() override;

    // Each call makes a new settings object, so nothing set through one is seen through another.
    HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override {
        *settings = make<Settings>();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override { return copy_out(m_source, source); }
    // Logs the request at once but runs the navigation later; the extra reference keeps the view
    // alive until that job has run.
    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
        if (uri == nullptr) return E_INVALIDARG;
        log_line("navigate " + narrow(uri));
        AddRef();
        later([this, address = std::wstring(uri)] {
            navigation(address);
            Release();
        });
        return S_OK;
    }
    // Logs the script's length and appends its text to standin.scripts. The handler, if any, later
    // gets S_OK and an id "script-1", "script-2" and so on, counted per view.
    HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
        if (script == nullptr) return E_INVALIDARG;
        log_line("script added, " + std::to_string(::wcslen(script)) + " characters");
        std::ofstream(own_file(L"standin.scripts"), std::ios::app | std::ios::binary) << narrow(script) << "\n";
        if (handler == nullptr) return S_OK;
        handler->AddRef();
        const std::wstring id = L"script-" + std::to_wstring(++m_scripts);
        later([handler, id] {
            log_line("in place: " + narrow(id));
            handler->Invoke(S_OK, id.c_str());
            handler->Release();
        });
        return S_OK;
    }
    // Every script's result is the JSON text "null".
    HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) override {
        log_line("run " + narrow(script == nullptr ? L"" : script));
        if (handler == nullptr) return S_OK;
        handler->AddRef();
        later([handler] {
            handler->Invoke(S_OK, L"null");
            handler->Release();
        });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Reload() override {
        log_line("reload");
        return S_OK;
    }
    // Both texts are required; the handler, if any, later gets S_OK and "{}".
    HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(LPCWSTR method, LPCWSTR parameters,
                                                         ICoreWebView2CallDevToolsProtocolMethodCompletedHandler* handler) override {
        if (method == nullptr || parameters == nullptr) return E_INVALIDARG;
        log_line("protocol " + narrow(method) + " " + narrow(parameters));
        if (handler == nullptr) return S_OK;
        handler->AddRef();
        later([handler] {
            handler->Invoke(S_OK, L"{}");
            handler->Release();
        });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ShowPrintUI(COREWEBVIEW2_PRINT_DIALOG_KIND kind) override {
        log_line(std::string("print dialog ") + (kind == COREWEBVIEW2_PRINT_DIALOG_KIND_BROWSER ? "browser" : "system"));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL* full) override {
        *full = m_fullscreen;
        return S_OK;
    }
    // The program's reply to a message from the page. Outside post-many it is just logged. During
    // post-many each reply lowers the count and sends the next message later; the reply that
    // brings it to 0 logs the total time. With "post-many 3": post, reply (2 left), post, reply (1
    // left), post, reply (0 left), logged as "round trips 3 in N ms".
    HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override {
        if (m_repeats_left == 0) {
            log_line("reply " + narrow(json == nullptr ? L"" : json));
        } else if (--m_repeats_left == 0) {
            log_line("round trips " + std::to_string(m_repeats) + " in " + std::to_string(milliseconds_since(m_repeats_started)) +
                     " ms, the last " + narrow(json == nullptr ? L"" : json));
        } else {
            AddRef();
            later([this] {
                post(m_repeated);
                Release();
            });
        }
        return S_OK;
    }
    // The filter is kept for matching; only the address is used, and the context is ignored.
    HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT) override {
        log_line("filter (without source kinds) " + narrow(uri));
        m_filters.push_back(uri);
        return S_OK;
    }
    // Logs the source kinds as their number, but matches on the address alone, like the filter
    // without kinds.
    HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilterWithRequestSourceKinds(
        LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds) override {
        log_line("filter " + narrow(uri) + " kinds " + std::to_string(static_cast<int>(kinds)));
        m_filters.push_back(uri);
        return S_OK;
    }

// Writes the add and remove methods of one event, both forwarded to the given Event member.
#define QUORVEL_STANDIN_EVENT(Name, Handler, member)                                                    \
    HRESULT STDMETHODCALLTYPE add_##Name(Handler* handler, EventRegistrationToken* token) override {   \
        return member.add(handler, token);                                                              \
    }                                                                                                   \
    HRESULT STDMETHODCALLTYPE remove_##Name(EventRegistrationToken token) override { return member.remove(token); }
    QUORVEL_STANDIN_EVENT(NavigationStarting, ICoreWebView2NavigationStartingEventHandler, m_navigation_starting)
    QUORVEL_STANDIN_EVENT(ContentLoading, ICoreWebView2ContentLoadingEventHandler, m_content_loading)
    QUORVEL_STANDIN_EVENT(NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler, m_new_window)
    QUORVEL_STANDIN_EVENT(ProcessFailed, ICoreWebView2ProcessFailedEventHandler, m_process_failed)
    QUORVEL_STANDIN_EVENT(WebMessageReceived, ICoreWebView2WebMessageReceivedEventHandler, m_message)
    QUORVEL_STANDIN_EVENT(WebResourceRequested, ICoreWebView2WebResourceRequestedEventHandler, m_resource)
    QUORVEL_STANDIN_EVENT(DownloadStarting, ICoreWebView2DownloadStartingEventHandler, m_download)
    QUORVEL_STANDIN_EVENT(FrameCreated, ICoreWebView2FrameCreatedEventHandler, m_frame_created)
    QUORVEL_STANDIN_EVENT(ContainsFullScreenElementChanged, ICoreWebView2ContainsFullScreenElementChangedEventHandler, m_fullscreen_changed)
    QUORVEL_STANDIN_EVENT(PermissionRequested, ICoreWebView2PermissionRequestedEventHandler, m_permission)
    QUORVEL_STANDIN_EVENT(ContextMenuRequested, ICoreWebView2ContextMenuRequestedEventHandler, m_context_menu)
#undef QUORVEL_STANDIN_EVENT

    void command(const std::string& verb, const std::string& rest);
    // Marks the view closed, so pending navigations stop, and releases every handler the program
    // left subscribed on the view's events, so the end counts can reach 0.
    void closed() {
        m_closed = true;
        m_navigation_starting.clear();
        m_content_loading.clear();
        m_new_window.clear();
        m_process_failed.clear();
        m_message.clear();
        m_resource.clear();
        m_download.clear();
        m_frame_created.clear();
        m_fullscreen_changed.clear();
        m_permission.clear();
        m_context_menu.clear();
    }

private:
    // Every interface version from the first up to ICoreWebView2_22, 22 in all, is the same
    // object.
    bool answers(REFIID iid) const override {
        static const IID* const known[] = {&IID_ICoreWebView2,    &IID_ICoreWebView2_2,  &IID_ICoreWebView2_3,  &IID_ICoreWebView2_4,
                                           &IID_ICoreWebView2_5,  &IID_ICoreWebView2_6,  &IID_ICoreWebView2_7,  &IID_ICoreWebView2_8,
                                           &IID_ICoreWebView2_9,  &IID_ICoreWebView2_10, &IID_ICoreWebView2_11, &IID_ICoreWebView2_12,
                                           &IID_ICoreWebView2_13, &IID_ICoreWebView2_14, &IID_ICoreWebView2_15, &IID_ICoreWebView2_16,
                                           &IID_ICoreWebView2_17, &IID_ICoreWebView2_18, &IID_ICoreWebView2_19, &IID_ICoreWebView2_20,
                                           &IID_ICoreWebView2_21, &IID_ICoreWebView2_22};
        for (const IID* one : known) {
            if (iid == *one) return true;
        }
        return false;
    }
    bool filtered(const std::wstring& uri) const {
        for (const std::wstring& filter : m_filters) {
            const std::wstring prefix = filter.substr(0, filter.find(L'*'));
            if (uri.compare(0, prefix.size(), prefix) == 0) return true;
        }
        return false;
    }
    void navigation(const std::wstring& uri);
    void request(const std::wstring& method, const std::wstring& uri, std::function<void(RequestedArgs*)> answered);
    void request(const std::wstring& method, const std::wstring& uri, std::vector<std::pair<std::wstring, std::wstring>> headers,
                 std::string body, std::function<void(RequestedArgs*)> answered);
    void post(const std::wstring& json);
    void fetch(const nlohmann::json& asked);
    void write_piece(nlohmann::json asked, std::uint64_t offset, ULONGLONG started);

    // Holds a reference, taken in the constructor.
    Environment* m_environment;
    std::wstring m_source;
    std::vector<std::wstring> m_filters;
    // How many scripts have been added, for the ids handed out.
    int m_scripts = 0;
    bool m_closed = false;
    Event<ICoreWebView2NavigationStartingEventHandler> m_navigation_starting;
    Event<ICoreWebView2ContentLoadingEventHandler> m_content_loading;
    Event<ICoreWebView2NewWindowRequestedEventHandler> m_new_window;
    Event<ICoreWebView2ProcessFailedEventHandler> m_process_failed;
    Event<ICoreWebView2WebMessageReceivedEventHandler> m_message;
    Event<ICoreWebView2WebResourceRequestedEventHandler> m_resource;
    Event<ICoreWebView2DownloadStartingEventHandler> m_download;
    Event<ICoreWebView2FrameCreatedEventHandler> m_frame_created;
    // Set by post-many: m_repeats is the requested count, m_repeats_left how many replies are
    // still awaited, and m_repeats_started the time of the first post.
    std::wstring m_repeated;  // the message post-many sends
    size_t m_repeats = 0;
    size_t m_repeats_left = 0;
    ULONGLONG m_repeats_started = 0;
    Event<ICoreWebView2ContainsFullScreenElementChangedEventHandler> m_fullscreen_changed;
    Event<ICoreWebView2PermissionRequestedEventHandler> m_permission;
    Event<ICoreWebView2ContextMenuRequestedEventHandler> m_context_menu;
    BOOL m_fullscreen = FALSE;
    void download(const std::wstring& uri, const std::wstring& name, bool fails);
};

// Points to the most recently created view and holds no reference; Controller::Close resets it.
View* g_view = nullptr;  // the one the commands play on

// Asks the handlers first and stops if one cancelled. An address no filter covers loads at once; a
// filtered one is first requested from the program, and loads only if an answer with a response
// came while the view was still open.
void View::navigation(const std::wstring& uri) {
    if (m_closed) return;
    auto* args = make<NavigationArgs>(uri);
    m_navigation_starting.fire(static_cast<ICoreWebView2*>(this), static_cast<ICoreWebView2NavigationStartingEventArgs*>(args));
    const bool cancelled = args->cancelled();
    args->Release();
    if (cancelled) {
        log_line("refused " + narrow(uri));
        return;
    }
    log_line("allowed " + narrow(uri));
    // Loading sets the view's address before the ContentLoading handlers run, so they see the new
    // source.
    const auto loaded = [this, uri] {
        m_source = uri;
        auto* loading = make<ContentLoadingArgs>();
        m_content_loading.fire(static_cast<ICoreWebView2*>(this), static_cast<ICoreWebView2ContentLoadingEventArgs*>(loading));
        loading->Release();
        log_line("loaded " + narrow(uri));
    };
    if (!filtered(uri)) return loaded();
    // The answer may come much later through a deferral; this reference keeps the view alive until
    // then and is given back in the callback.
    AddRef();
    request(L"GET", uri, [this, uri, loaded](RequestedArgs* answered) {
        const Response* response = answered->response();
        log_line("served " + narrow(uri) + " " + (response != nullptr ? response->describe() : std::string("nothing")));
        if (response != nullptr && !m_closed) loaded();
        Release();
    });
}

// A request from the page: the current address, if any, goes along as Referer, with no body.
void View::request(const std::wstring& method, const std::wstring& uri, std::function<void(RequestedArgs*)> answered) {
    std::vector<std::pair<std::wstring, std::wstring>> headers;
    if (!m_source.empty()) headers.emplace_back(L"Referer", m_source);
    request(method, uri, std::move(headers), std::string(), std::move(answered));
}

// Addresses no filter covers go "to the network" and are not answered, so `answered` never runs
// for them. Otherwise the handlers run and the request is answered unless a handler deferred it.
void View::request(const std::wstring& method, const std::wstring& uri, std::vector<std::pair<std::wstring, std::wstring>> headers,
                   std::string body, std::function<void(RequestedArgs*)> answered) {
    if (!filtered(uri)) {
        log_line("to the network " + narrow(uri));
        return;
    }
    // The new Request's only reference passes to the arguments, which release it when destroyed.
    auto* request = make<Request>(method, uri, std::move(headers), std::move(body));
    auto* args = make<RequestedArgs>(request, std::move(answered));
    m_resource.fire(static_cast<ICoreWebView2*>(this), static_cast<ICoreWebView2WebResourceRequestedEventArgs*>(args));
    args->handlers_done();
    // Drops the creator's reference; a deferral still holds its own.
    args->Release();
}

// The message's source is the address the view has loaded.
void View::post(const std::wstring& json) {
    auto* args = make<MessageArgs>(m_source, json);
    m_message.fire(static_cast<ICoreWebView2*>(this), static_cast<ICoreWebView2WebMessageReceivedEventArgs*>(args));
    args->Release();
}

// The "headers" object of a command, each value read as a string; a missing object gives no
// headers, and a value that is not a string throws, which run_command logs as a bad command.
std::vector<std::pair<std::wstring, std::wstring>> headers_of(const nlohmann::json& asked) {
    std::vector<std::pair<std::wstring, std::wstring>> headers;
    const nlohmann::json named = asked.value("headers", nlohmann::json::object());
    for (const auto& [name, value] : named.items()) {
        headers.emplace_back(widen(name), widen(value.get<std::string>()));
    }
    return headers;
}

// "uri" is required, and a missing one throws. The method defaults to POST; "body_bytes" replaces
// any "body" with that many pattern bytes.
void View::fetch(const nlohmann::json& asked) {
    const std::wstring uri = widen(asked.at("uri").get<std::string>());
    std::string body = asked.value("body", "");
    if (asked.contains("body_bytes")) {
        body.resize(asked["body_bytes"].get<std::uint64_t>());
        for (std::uint64_t i = 0; i < body.size(); ++i) body[i] = pattern_byte(i);
    }
    request(widen(asked.value("method", "POST")), uri, headers_of(asked), std::move(body), [uri](RequestedArgs* answered) {
        const Response* response = answered->response();
        log_line("answered " + narrow(uri) + " " + (response != nullptr ? response->describe() : std::string("nothing")));
    });
}

// One piece of a write in pieces; the next goes once this one is answered well.
void View::write_piece(nlohmann::json asked, std::uint64_t offset, ULONGLONG started) {
    const std::uint64_t total = asked.at("total").get<std::uint64_t>();
    // The last piece is cut at the total.
    const std::uint64_t end = std::min(total, offset + asked.at("piece").get<std::uint64_t>());
    std::string body(end - offset, '\0');
    for (std::uint64_t i = offset; i < end; ++i) body[i - offset] = pattern_byte(i);
    auto headers = headers_of(asked);
    headers.emplace_back(L"Quorvel-Session", L"standin-write");
    headers.emplace_back(L"Quorvel-Offset", std::to_wstring(offset));
    headers.emplace_back(L"Quorvel-Total", std::to_wstring(total));
    headers.emplace_back(L"Content-Length", std::to_wstring(body.size()));
    const std::wstring uri = widen(asked.at("uri").get<std::string>());
    AddRef();
    request(L"POST", uri, std::move(headers), std::move(body), [this, asked, end, total, started](RequestedArgs* answered) {
        const Response* response = answered->response();
        const std::string answer = response != nullptr ? response->describe() : std::string("nothing");
        // The next piece goes only if this answer's body holds "ok":true with no space after the
        // colon; any other answer ends the write.
        if (end < total && response != nullptr && response->body().find("\"ok\":true") != std::string::npos) {
            AddRef();
            // Queued rather than called, so the next request does not start inside the answer to
            // the previous one; the extra reference keeps the view alive until it runs.
            later([this, asked, end, started] {
                write_piece(asked, end, started);
                Release();
            });
        } else {
            log_line("wrote " + std::to_string(end) + " of " + std::to_string(total) + " bytes in " +
                     std::to_string(milliseconds_since(started)) + " ms: " + answer);
        }
        Release();
    });
}

// Runs one command the controller did not take. A verb it does not know is logged, not an error;
// exceptions thrown while reading the arguments reach run_command.
void View::command(const std::string& verb, const std::string& rest) {
    if (verb == "navigate") {
        navigation(widen(rest));
    } else if (verb == "post") {
        post(widen(rest));
    } else if (verb == "post-many") {
        const auto space = rest.find(' ');
        // The count before the first space; text that is not a number throws.
        m_repeats = m_repeats_left = std::stoul(rest.substr(0, space));
        m_repeated = widen(rest.substr(space + 1));
        m_repeats_started = ::GetTickCount64();
        post(m_repeated);
    } else if (verb == "fetch" || verb == "write") {
        // Parsed without exceptions: unreadable JSON comes back as a discarded value and is
        // logged.
        const auto asked = nlohmann::json::parse(rest, nullptr, false);
        if (asked.is_discarded()) return log_line("unreadable " + verb);
        if (verb == "fetch") {
            fetch(asked);
        } else {
            write_piece(asked, 0, ::GetTickCount64());
        }
    } else if (verb == "frame-created") {
        // Only reports how many handlers are subscribed; no event is raised.
        log_line("frame created, heard by " + std::to_string(m_frame_created.size()));
    } else if (verb == "request") {
        const auto space = rest.find(' ');
        const std::wstring uri = widen(rest.substr(space + 1));
        request(widen(rest.substr(0, space)), uri, [uri](RequestedArgs* answered) {
            const Response* response = answered->response();
            log_line("answered " + narrow(uri) + " " + (response != nullptr ? response->describe() : std::string("nothing")));
        });
    } else if (verb == "new-window") {
        auto* args = make<NewWindowArgs>(widen(rest));
        m_new_window.fire(static_cast<ICoreWebView2*>(this), static_cast<ICoreWebView2NewWindowRequestedEventArgs*>(args));
        log_line(std::string("new window ") + (args->handled() ? "handled" : "not handled"));
        args->Release();
    } else if (verb == "process-exit") {
        // Anything other than "browser" is taken as the render process.
        const bool browser = rest == "browser";
        auto* args = make<ProcessFailedArgs>(browser ? COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED
                                                     : COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
        m_process_failed.fire(static_cast<ICoreWebView2*>(this), static_cast<ICoreWebView2ProcessFailedEventArgs*>(args));
        args->Release();
    } else if (verb == "fullscreen") {
        // The state changes before the event, so handlers that read ContainsFullScreenElement see
        // the new value; anything other than "on" means off.
        m_fullscreen = rest == "on";
        m_fullscreen_changed.fire(static_cast<ICoreWebView2*>(this), static_cast<IUnknown*>(nullptr));
    } else if (verb == "permission") {
        static const std::map<std::string, COREWEBVIEW2_PERMISSION_KIND> kinds = {
            {"notifications", COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS}, {"camera", COREWEBVIEW2_PERMISSION_KIND_CAMERA},
            {"microphone", COREWEBVIEW2_PERMISSION_KIND_MICROPHONE},       {"geolocation", COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION},
            {"clipboard-read", COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ}};
        const auto space = rest.find(' ');
        const auto kind = kinds.find(rest.substr(0, space));
        // Both an unknown kind and a missing address are logged and skipped.
        if (kind == kinds.end() || space == std::string::npos) return log_line("unknown permission " + rest);
        auto* args = make<PermissionArgs>(kind->second, widen(rest.substr(space + 1)));
        m_permission.fire(static_cast<ICoreWebView2*>(this), static_cast<ICoreWebView2PermissionRequestedEventArgs*>(args));
        log_line("permission " + rest + " " + args->state());
        args->Release();
    } else if (verb == "context-menu") {
        // What the engine offers for a link in an editable field, with its own groups.
        auto* items = make<MenuItems>(std::vector<std::wstring>{
            L"-", L"back", L"forward", L"reload", L"-", L"saveAs", L"print", L"createQrCode", L"-", L"openLinkInNewWindow",
            L"saveLinkAs", L"copyLinkLocation", L"-", L"-", L"spellCheck", L"+writingDirection", L"-", L"undo", L"redo", L"cut",
            L"copy", L"paste", L"pasteAndMatchStyle", L"selectAll", L"emoji", L"-", L"copyImage", L"saveImageAs", L"share",
            L"-", L"inspectElement", L"-"});
        // The extra reference keeps the collection alive after the arguments are released, so the
        // log can show the menu as the handlers left it.
        items->AddRef();
        auto* args = make<MenuArgs>(items);
        m_context_menu.fire(static_cast<ICoreWebView2*>(this), static_cast<ICoreWebView2ContextMenuRequestedEventArgs*>(args));
        log_line("menu " + items->describe());
        args->Release();
        items->Release();
    } else if (verb == "download" || verb == "download-fail") {
        const auto space = rest.find(' ');
        // Without a space the file name is empty.
        download(widen(rest.substr(0, space)), widen(space == std::string::npos ? std::string() : rest.substr(space + 1)),
                 verb == "download-fail");
    } else {
        log_line("unknown command " + verb);
    }
}

// The engine writes the file where the program asked, then says how the download ended.
void View::download(const std::wstring& uri, const std::wstring& name, bool fails) {
    // Reports the start to the handlers, writes a small file at the path they left, and later
    // tells the operation's handlers how it ended; a failed download still writes the file.
    auto* operation = make<DownloadOperation>(uri);
    // Two references: one passes to the arguments, the other is kept for the job that ends the
    // download.
    operation->AddRef();
    auto* args = make<DownloadArgs>(operation, L"C:\\engine-default\\Downloads\\" + name);
    m_download.fire(static_cast<ICoreWebView2*>(this), static_cast<ICoreWebView2DownloadStartingEventArgs*>(args));
    // Read after the handlers, since they may have cancelled or moved the file.
    const std::wstring path = args->path();
    const bool cancelled = args->cancelled();
    log_line(cancelled ? std::string("download cancelled")
                       : "download to " + narrow(path) + (args->handled() ? " handled" : " not handled"));
    args->Release();
    // Nothing is written, and the reference kept for the ending job is given back.
    if (cancelled) {
        operation->Release();
        return;
    }
    {
        std::ofstream file(std::filesystem::path(path), std::ios::binary);
        file << "content of " << narrow(uri);
    }
    later([operation, fails] {
        operation->end(fails ? COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED : COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED,
                       fails ? COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_FAILED : COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE);
        log_line(std::string("download ") + (fails ? "failed" : "complete"));
        operation->Release();
    });
}

// Keys as the engine names them to its host; with the modifiers' state in the thread's keyboard.
struct KeyName {
    // The word used in "key" commands.
    const char* name;
    UINT key;
};
// The key words a command may end with, each with the virtual key the handlers receive.
constexpr KeyName k_keys[] = {{"f5", VK_F5},       {"f11", VK_F11},         {"r", 'R'},           {"p", 'P'},
                              {"q", 'Q'},          {"plus", VK_ADD},        {"equals", VK_OEM_PLUS}, {"minus", VK_OEM_MINUS},
                              {"0", '0'},          {"left", VK_LEFT},       {"f", 'F'},           {"i", 'I'}};

// The controller the program drives. It owns the view's reference, runs the "site-zoom" and "key"
// commands itself, and holds the handlers of its own two events until Close.
class Controller final : public Object<Unimplemented<ICoreWebView2Controller>> {
public:
    explicit Controller(View* view) : m_view(view) {}
    HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* zoom) override {
        *zoom = m_zoom;
        return S_OK;
    }
    // Each zoom the program sets is logged in the shortest form, so 1.25 gives "zoom 1.25" and 1.0
    // gives "zoom 1".
    HRESULT STDMETHODCALLTYPE put_ZoomFactor(double zoom) override {
        char text[32];
        std::snprintf(text, sizeof text, "%g", zoom);
        log_line(std::string("zoom ") + text);
        m_zoom = zoom;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventHandler* handler,
                                                        EventRegistrationToken* token) override {
        return m_keys.add(handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken token) override { return m_keys.remove(token); }
    HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(ICoreWebView2ZoomFactorChangedEventHandler* handler,
                                                    EventRegistrationToken* token) override {
        return m_zoom_changed.add(handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventRegistrationToken token) override { return m_zoom_changed.remove(token); }

    // Returns false for verbs that belong to the view, so run_command passes them on. "site-zoom"
    // changes the zoom without the "zoom" log line, as the engine would, and tells the zoom
    // handlers.
    bool command(const std::string& verb, const std::string& rest) {
        if (verb == "site-zoom") {
            m_zoom = std::stod(rest);
            m_zoom_changed.fire(static_cast<ICoreWebView2Controller*>(this), static_cast<IUnknown*>(nullptr));
            return true;
        }
        if (verb != "key") return false;
        // The thread's keyboard state is saved, so the pressed modifiers can be undone after the
        // handlers ran.
        BYTE saved[256]{};
        ::GetKeyboardState(saved);
        BYTE pressed[256]{};
        ::memcpy(pressed, saved, sizeof pressed);
        std::string keys = rest;
        UINT key = 0;
        // Each part before a '+' is a modifier and is marked down in the copy; the search starts
        // at index 1. "ctrl+shift+r" marks ctrl and shift and leaves "r" as the key.
        for (size_t plus; (plus = keys.find('+', 1)) != std::string::npos; keys = keys.substr(plus + 1)) {
            const std::string modifier = keys.substr(0, plus);
            const int code = modifier == "ctrl" ? VK_CONTROL : modifier == "shift" ? VK_SHIFT : modifier == "alt" ? VK_MENU : 0;
            pressed[code] = 0x80;
        }
        for (const KeyName& known : k_keys) {
            if (keys == known.name) key = known.key;
        }
        // An unknown key is logged and counted as handled, so the view does not report it as an
        // unknown command.
        if (key == 0) {
            log_line("unknown key " + rest);
            return true;
        }
        ::SetKeyboardState(pressed);
        const bool alt = pressed[VK_MENU] != 0;
        // With alt down the press is a system key, as "alt+left" gives.
        auto* args = make<KeyArgs>(alt ? COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN : COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN, key);
        m_keys.fire(static_cast<ICoreWebView2Controller*>(this), static_cast<ICoreWebView2AcceleratorKeyPressedEventArgs*>(args));
        ::SetKeyboardState(saved);
        log_line("key " + rest + (args->handled() ? " taken" : " passed"));
        args->Release();
        return true;
    }
    // Gives back the view's reference, taken over when the environment made both.
    ~Controller() override { m_view->Release(); }
    HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** view) override {
        m_view->AddRef();
        *view = m_view;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) override {
        *bounds = RECT{};
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
        log_line("told of a move");
        return S_OK;
    }
    // Clears the globals when they point here, so later commands are logged as having no web view;
    // then releases every handler the program left on the view and on this controller.
    HRESULT STDMETHODCALLTYPE Close() override {
        log_line("closed");
        if (g_view == m_view) g_view = nullptr;
        if (g_controller == this) g_controller = nullptr;
        m_view->closed();
        m_keys.clear();
        m_zoom_changed.clear();
        return S_OK;
    }
    // The most recently created controller; it holds no reference and Close resets it.
    static inline Controller* g_controller = nullptr;  // the one the commands play on

private:
    bool answers(REFIID iid) const override { return iid == IID_ICoreWebView2Controller; }
    View* m_view;
    double m_zoom = 1.0;
    Event<ICoreWebView2AcceleratorKeyPressedEventHandler> m_keys;
    Event<ICoreWebView2ZoomFactorChangedEventHandler> m_zoom_changed;
};

class Environment final : public Object<Unimplemented<ICoreWebView2Environment>> {
public:
    // Needs a parent window and a handler. Creation is done later and holds both the handler and
    // the environment until then; "controller fail" in standin.conf makes the handler get E_FAIL
    // and no controller.
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
        if (parent == nullptr || handler == nullptr) return E_INVALIDARG;
        handler->AddRef();
        AddRef();
        later([this, handler] {
            if (configured("controller fail")) {
                log_line("controller failed");
                handler->Invoke(E_FAIL, nullptr);
            } else {
                // The view's first reference passes to the controller, which releases it in its
                // destructor.
                auto* view = make<View>(this);
                auto* controller = make<Controller>(view);
                g_view = view;
                Controller::g_controller = controller;
                log_line("controller created");
                handler->Invoke(S_OK, controller);
                // After the call only the program's own references keep the controller alive.
                controller->Release();
            }
            handler->Release();
            Release();
        });
        return S_OK;
    }
    // The answer the program builds for a request; a missing reason or header text becomes empty,
    // and the body is read in right away.
    HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                                        ICoreWebView2WebResourceResponse** response) override {
        if (response == nullptr) return E_POINTER;
        *response = make<Response>(content, status, reason == nullptr ? L"" : reason, headers == nullptr ? L"" : headers);
        return S_OK;
    }
    // The same version text GetAvailableCoreWebView2BrowserVersionString reports.
    HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) override { return copy_out(L"120.0.0.0", version); }

private:
    bool answers(REFIID iid) const override { return iid == IID_ICoreWebView2Environment; }
};

View::View(Environment* environment) : m_environment(environment) { m_environment->AddRef(); }
View::~View() { m_environment->Release(); }

// Splits a command into its verb and the text after the first space, logs at most 200 characters
// of it, and offers it to the controller first, then to the view. Without a view the command is
// only logged.
void run_command(const std::string& line) {
    const auto space = line.find(' ');
    const std::string verb = line.substr(0, space);
    log_line("command " + line.substr(0, 200));
    if (g_view == nullptr) return log_line("no web view for " + verb);
    const std::string rest = space == std::string::npos ? std::string() : line.substr(space + 1);
    Controller* controller = Controller::g_controller;
    // References taken for the length of the command, so a Close from a handler cannot free these
    // objects while the command is still running.
    if (controller != nullptr) controller->AddRef();
    g_view->AddRef();
    try {
        if (controller == nullptr || !controller->command(verb, rest)) g_view->command(verb, rest);
    } catch (const std::exception& error) {
        // Parse errors and missing JSON fields end up here and leave a log line, not a crash.
        log_line("bad command " + verb + ": " + error.what());
    }
    g_view->Release();
    if (controller != nullptr) controller->Release();
}

// Reads one text option through the given getter and frees it with CoTaskMemFree; missing options,
// a failed call or a null value all give "(none)".
std::string option_text(ICoreWebView2EnvironmentOptions* options, HRESULT (STDMETHODCALLTYPE ICoreWebView2EnvironmentOptions::*get)(LPWSTR*)) {
    LPWSTR value = nullptr;
    if (options == nullptr || FAILED((options->*get)(&value))) return "(none)";
    const std::string text = value == nullptr ? "(none)" : narrow(value);
    ::CoTaskMemFree(value);
    return text;
}

}  // namespace

extern "C" {

// Reports the runtime's version, or ERROR_FILE_NOT_FOUND as an HRESULT when standin.conf has
// "runtime none"; *version is null on that path.
HRESULT STDAPICALLTYPE GetAvailableCoreWebView2BrowserVersionString(PCWSTR, LPWSTR* version) {
    if (version == nullptr) return E_POINTER;
    *version = nullptr;
    if (configured("runtime none")) {
        log_line("asked for the runtime: none");
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    }
    log_line("asked for the runtime: 120.0.0.0");
    return copy_out(L"120.0.0.0", version);
}

// Logs the folders, both option texts and the environment variable the program passed, then makes
// the environment later. With "environment fail" in standin.conf the handler gets
// ERROR_ACCESS_DENIED as an HRESULT and no environment.
HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(PCWSTR browser_folder, PCWSTR data_folder,
                                                                ICoreWebView2EnvironmentOptions* options,
                                                                ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    if (handler == nullptr) return E_POINTER;
    wchar_t variable[512]{};
    const DWORD set = ::GetEnvironmentVariableW(L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", variable, 512);
    log_line("environment asked: browser folder " + (browser_folder == nullptr ? std::string("(none)") : narrow(browser_folder)) +
             ", data folder " + (data_folder == nullptr ? std::string("(none)") : narrow(data_folder)));
    log_line("browser arguments " + option_text(options, &ICoreWebView2EnvironmentOptions::get_AdditionalBrowserArguments));
    log_line("target version " + option_text(options, &ICoreWebView2EnvironmentOptions::get_TargetCompatibleBrowserVersion));
    log_line("arguments variable " + (set == 0 ? std::string("(none)") : narrow(variable)));
    handler->AddRef();
    later([handler] {
        if (configured("environment fail")) {
            log_line("environment failed");
            handler->Invoke(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), nullptr);
        } else {
            auto* environment = make<Environment>();
            log_line("environment created");
            handler->Invoke(S_OK, environment);
            // The handler takes its own reference if it keeps the environment; this one is the
            // creator's.
            environment->Release();
        }
        handler->Release();
    });
    return S_OK;
}

// On attach, the module handle is stored before the first log line, so log_line already writes
// next to the library. On detach, the timer stops and the last line gives the objects still alive
// and the handlers still subscribed.
BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        g_module = instance;
        wchar_t path[MAX_PATH]{};
        ::GetModuleFileNameW(instance, path, MAX_PATH);
        log_line("loaded from " + narrow(path));
    } else if (reason == DLL_PROCESS_DETACH) {
        if (g_timer != 0) ::KillTimer(nullptr, g_timer);
        log_line("at the end: objects " + std::to_string(g_objects.load()) + ", handlers " + std::to_string(g_subscribed.load()));
    }
    return TRUE;
}

}  // extern "C"
