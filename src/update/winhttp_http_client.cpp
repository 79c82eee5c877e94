/*
 * Implements HttpClient::get synchronously over WinHTTP. It opens a session in the requested proxy
 * mode, splits the URL into host, port and path, sets timeouts, redirect policy, certificate
 * leniency and headers, then streams the response into a ResponseSink. The sink sees the status
 * and Content-Length first and may stop the transfer there or after any body piece; either stop
 * returns success. Each WinHTTP handle is held by a Handle; session, connection and request are
 * declared in that order and so close in reverse. Failures carry a stage and WinHTTP's or the
 * system's error text.
 */
#include "update/winhttp_http_client.h"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/wide_text.h"

namespace quorvel::update {
namespace {

constexpr DWORD k_max_redirects = 10;
constexpr int k_connect_ms = 30'000;
constexpr int k_stall_ms = 60'000;  // no byte for this long ends the transfer
constexpr DWORD k_piece = 64 * 1024;

// Move-only owner of one HINTERNET. Moving leaves the source null so exactly one owner closes the
// handle. Move assignment is deleted, so a Handle is never rebound once built.
class Handle {
public:
    explicit Handle(HINTERNET handle) : m_handle(handle) {}
    Handle(Handle&& other) noexcept : m_handle(std::exchange(other.m_handle, nullptr)) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle& operator=(Handle&&) = delete;
    ~Handle() {
        if (m_handle != nullptr) WinHttpCloseHandle(m_handle);
    }
    HINTERNET get() const { return m_handle; }
    explicit operator bool() const { return m_handle != nullptr; }

private:
    HINTERNET m_handle;
};

// WinHTTP's own text for its error numbers, or the system's for the others.
std::string error_text(DWORD code) {
    // FormatMessageW is given the same 512-character capacity. Its texts end in CR/LF, which the
    // loop below trims.
    wchar_t buffer[512];
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  GetModuleHandleW(L"winhttp.dll"), code, 0, buffer, 512, nullptr);
    if (length == 0) {
        length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, buffer,
                                512, nullptr);
    }
    std::wstring_view text(buffer, length);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.remove_suffix(1);
    // The code is always appended in parentheses. An empty or unknown message falls back to
    // "WinHTTP error".
    std::string out = text.empty() ? "WinHTTP error" : utf8_from_wide(text);
    return out + " (" + std::to_string(code) + ")";
}

// The default argument reads GetLastError when failure is called, so it must be called straight
// after the failing WinHTTP call, before anything else can reset the last error.
Unexpected<HttpFailure> failure(HttpFailureStage stage, DWORD code = GetLastError()) {
    return Unexpected<HttpFailure>(HttpFailure{stage, error_text(code)});
}

// An explicit proxy takes precedence over no_proxy. Only when neither is set does the
// automatic-then-default choice apply.
Handle open_session(const RequestOptions& options) {
    const std::wstring agent = wide_from_utf8(k_user_agent);
    if (options.proxy) {
        const std::wstring proxy = wide_from_utf8(*options.proxy);
        return Handle(WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_NAMED_PROXY, proxy.c_str(), WINHTTP_NO_PROXY_BYPASS, 0));
    }
    if (options.no_proxy) {
        return Handle(WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                  WINHTTP_NO_PROXY_BYPASS, 0));
    }
    // The user's proxy settings where the system offers them, else the machine's.
    Handle automatic(WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                 WINHTTP_NO_PROXY_BYPASS, 0));
    // The default-proxy session is opened only if the automatic one could not be created.
    if (automatic) return automatic;
    return Handle(WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                              WINHTTP_NO_PROXY_BYPASS, 0));
}

// The first call asks only for the size in bytes. A missing header fails with a different error
// and gives nullopt. After the second call, the size reported excludes the terminating NUL, so the
// resize drops it.
std::optional<std::wstring> header_text(HINTERNET request, DWORD query) {
    DWORD size = 0;
    WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                        WINHTTP_NO_HEADER_INDEX);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return std::nullopt;
    std::wstring value(size / sizeof(wchar_t), L'\0');
    if (!WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size,
                             WINHTTP_NO_HEADER_INDEX)) {
        return std::nullopt;
    }
    value.resize(size / sizeof(wchar_t));
    return value;
}

std::optional<unsigned long long> whole_number(const std::optional<std::string>& text) {
    // At most 19 digits keeps the value below 10^19, which fits in unsigned long long, so the loop
    // cannot overflow. Signs, spaces or any other non-digit give nullopt.
    if (!text || text->empty() || text->size() > 19) return std::nullopt;
    unsigned long long value = 0;
    for (const char c : *text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned long long>(c - '0');
    }
    return value;
}

void set_option(HINTERNET handle, DWORD option, DWORD value) {
    // The result is ignored, so a refused option leaves WinHTTP's default in force.
    WinHttpSetOption(handle, option, &value, sizeof value);
}

}  // namespace

Expected<void, HttpFailure> WinHttpClient::get(const HttpRequest& request, ResponseSink& sink) {
    const RequestOptions& options = request.options;
    const Handle session = open_session(options);
    if (!session) return failure(HttpFailureStage::setup);

    const std::wstring url = wide_from_utf8(request.url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    // Lengths of -1 with null pointers make WinHttpCrackUrl return pointers into url, so url must
    // stay alive while host and path are built from them.
    parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = DWORD(-1);
    if (!WinHttpCrackUrl(url.c_str(), 0, 0, &parts)) return failure(HttpFailureStage::send);
    if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) {
        return Unexpected<HttpFailure>(HttpFailure{HttpFailureStage::send, "unsupported scheme"});
    }
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
    path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    // A URL with neither a path nor a query is requested as "/".
    if (path.empty()) path = L"/";

    const int time_limit = options.time_limit ? static_cast<int>(options.time_limit->count()) : 0;
    // Resolve gets no limit, and connect, send and receive are capped by the overall limit.
    // Example: a 5000 ms limit gives 5000 for all three; with no limit they are 30000, 60000 and
    // 60000. The overall deadline is checked only between body reads.
    WinHttpSetTimeouts(session.get(), 0, time_limit > 0 ? std::min(time_limit, k_connect_ms) : k_connect_ms,
                       time_limit > 0 ? std::min(time_limit, k_stall_ms) : k_stall_ms,
                       time_limit > 0 ? std::min(time_limit, k_stall_ms) : k_stall_ms);
    const Handle connection(WinHttpConnect(session.get(), host.c_str(), parts.nPort, 0));
    if (!connection) return failure(HttpFailureStage::send);
    const bool secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
    const Handle exchange(WinHttpOpenRequest(connection.get(), L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                             WINHTTP_DEFAULT_ACCEPT_TYPES, secure ? WINHTTP_FLAG_SECURE : 0));
    if (!exchange) return failure(HttpFailureStage::send);

    // https_only forbids a redirect from HTTPS to HTTP; otherwise every redirect is followed, up
    // to k_max_redirects.
    set_option(exchange.get(), WINHTTP_OPTION_REDIRECT_POLICY,
               request.redirects == RedirectSchemes::https_only ? WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP
                                                                : WINHTTP_OPTION_REDIRECT_POLICY_ALWAYS);
    set_option(exchange.get(), WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, k_max_redirects);
    DWORD ignored = 0;
    if (options.accept_invalid_certs)
        ignored |= SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_CERT_DATE_INVALID |
                   SECURITY_FLAG_IGNORE_CERT_WRONG_USAGE;
    if (options.accept_invalid_hostnames) ignored |= SECURITY_FLAG_IGNORE_CERT_CN_INVALID;
    // The security flags are set only when something is to be ignored, so by default certificates
    // are checked in full.
    if (ignored != 0) set_option(exchange.get(), WINHTTP_OPTION_SECURITY_FLAGS, ignored);

    std::wstring headers;
    // Each header becomes a "name: value" line ended by CR/LF. ADD with REPLACE overwrites a
    // header WinHTTP would otherwise send under the same name.
    for (const auto& [name, value] : request.headers) headers += wide_from_utf8(name + ": " + value) + L"\r\n";
    if (!headers.empty() &&
        !WinHttpAddRequestHeaders(exchange.get(), headers.c_str(), static_cast<DWORD>(headers.size()),
                                  WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE)) {
        return failure(HttpFailureStage::setup);
    }

    // The deadline starts just before sending, so setup time is not counted. past_deadline stays
    // false whenever no limit is set, despite the zero-offset deadline.
    const auto deadline = std::chrono::steady_clock::now() + options.time_limit.value_or(std::chrono::milliseconds(0));
    const auto past_deadline = [&] { return options.time_limit && std::chrono::steady_clock::now() > deadline; };
    if (!WinHttpSendRequest(exchange.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
        !WinHttpReceiveResponse(exchange.get(), nullptr)) {
        return failure(HttpFailureStage::send);
    }

    DWORD status = 0;
    DWORD size = sizeof status;
    // The result is not checked, so the status stays 0 if the query fails.
    WinHttpQueryHeaders(exchange.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                        WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
    ResponseHead head{static_cast<int>(status), std::nullopt};
    if (const auto length = header_text(exchange.get(), WINHTTP_QUERY_CONTENT_LENGTH)) {
        head.content_length = utf8_from_wide(*length);
    }
    // When on_head returns false the exchange ends successfully without reading any body.
    if (!sink.on_head(head)) return {};

    // A connection closed before the announced length is a failed read, as it is for other
    // clients; some WinHTTP versions report it as a normal end.
    const std::optional<unsigned long long> announced = whole_number(head.content_length);
    unsigned long long received = 0;
    std::vector<std::byte> buffer(k_piece);
    for (;;) {
        if (past_deadline()) return failure(HttpFailureStage::body, ERROR_WINHTTP_TIMEOUT);
        DWORD read = 0;
        if (!WinHttpReadData(exchange.get(), buffer.data(), k_piece, &read)) return failure(HttpFailureStage::body);
        if (read == 0) {
            // Example: with Content-Length "1000", a close after 600 bytes fails. Without a
            // parseable length, any end of data is accepted.
            if (announced && received < *announced) {
                return Unexpected<HttpFailure>(
                    HttpFailure{HttpFailureStage::body, "the connection closed before the whole body arrived"});
            }
            return {};
        }
        received += read;
        // Only the sink call is guarded. Any exception it throws is reported as "out of memory" in
        // the body stage.
        try {
            // When on_body returns false, reading stops and the transfer counts as a success.
            if (!sink.on_body({buffer.data(), read})) return {};
        } catch (...) {
            return Unexpected<HttpFailure>(HttpFailure{HttpFailureStage::body, "out of memory"});
        }
    }
}

}  // namespace quorvel::update
