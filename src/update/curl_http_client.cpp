/*
 * Performs one HTTP GET per call with libcurl and streams the response into a ResponseSink.
 * on_header keeps the Content-Length of the latest response in a redirect chain. on_write hands
 * the sink the status and length once, before the first body bytes, and then each body chunk. On
 * Windows, check_peer asks schannel_peer_refusal about the connection before the request is sent.
 * A Transfer on get's stack is the state these callbacks share. get turns the outcome into
 * success, a stop the sink asked for, or an HttpFailure tagged with the stage that failed.
 */
#include "update/curl_http_client.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#if defined(_WIN32)
#include "update/schannel_peer_check.h"
#endif

namespace quorvel::update {
namespace {

#if defined(_WIN32)
constexpr long k_ssl_options = CURLSSLOPT_NATIVE_CA;  // the Windows certificate store
#else
constexpr long k_ssl_options = 0;  // the system bundle libcurl was built with
#endif
constexpr long k_max_redirects = 10;
constexpr long k_connect_seconds = 30;
constexpr long k_stall_seconds = 60;  // abort when under 1 byte/s for this long

struct EasyDeleter {
    void operator()(CURL* handle) const noexcept { curl_easy_cleanup(handle); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};

// Only the text is folded, and only ASCII A to Z, so the prefix must already be lowercase.
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
        if (c != prefix[i]) return false;
    }
    return true;
}

std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    // first was found, so find_last_not_of cannot return npos here.
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// State shared with the libcurl callbacks during one transfer.
struct Transfer {
    CURL* handle = nullptr;
    ResponseSink* sink = nullptr;
    // The raw header text, not parsed into a number. It is empty when the final response had no
    // Content-Length.
    std::optional<std::string> content_length;
    bool head_delivered = false;
    // Set when the sink refused the head or a body chunk. get then reports success rather than a
    // failure.
    bool stopped = false;
#if defined(_WIN32)
    PeerRules peer_rules;
    std::string peer_refusal;  // why the server was refused before the request went out
#endif

    bool deliver_head() {
        // Later calls never call on_head again. They only report whether the transfer should go
        // on.
        if (head_delivered) return !stopped;
        head_delivered = true;
        long status = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        // libcurl follows redirects itself, so the status read here is that of the response whose
        // body is arriving.
        stopped = !sink->on_head(ResponseHead{static_cast<int>(status), content_length});
        return !stopped;
    }
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* context) noexcept {
    auto& transfer = *static_cast<Transfer*>(context);
    const std::string_view line(data, size * count);
    // Each response of a redirect chain starts with its status line.
    if (line.starts_with("HTTP/")) transfer.content_length.reset();
    if (starts_with_ignoring_case(line, "content-length:")) {
        // "content-length:" is 15 characters, so "Content-Length: 512\r\n" gives the text "512".
        transfer.content_length = std::string(trim(line.substr(15)));
    }
    // Every header is accepted. Returning any other count would make libcurl abort the transfer.
    return size * count;
}

std::size_t on_write(char* data, std::size_t size, std::size_t count, void* context) noexcept {
    auto& transfer = *static_cast<Transfer*>(context);
    try {
        // Returning 0 makes libcurl abort with a write error. stopped lets get tell the sink's
        // refusal apart from a real failure.
        if (!transfer.deliver_head()) return 0;
        const auto* bytes = reinterpret_cast<const std::byte*>(data);
        if (!transfer.sink->on_body({bytes, size * count})) {
            transfer.stopped = true;
            return 0;
        }
        return size * count;
    } catch (...) {
        return 0;  // out of memory in the sink: the transfer fails
    }
}

#if defined(_WIN32)
// Runs once a connection stands, before the request goes out on it.
int check_peer(void* context, char*, char*, int, int) noexcept {
    auto& transfer = *static_cast<Transfer*>(context);
    try {
        // An empty refusal means the connection is accepted.
        transfer.peer_refusal = schannel_peer_refusal(transfer.handle, transfer.peer_rules);
    } catch (...) {
        transfer.peer_refusal = "out of memory";
    }
    // Aborting here stops the transfer before any request bytes go out on the connection.
    return transfer.peer_refusal.empty() ? CURL_PREREQFUNC_OK : CURL_PREREQFUNC_ABORT;
}
#endif

void initialise_curl_once() {
    static std::once_flag once;
    // call_once makes sure the global setup runs once per process, even when several threads make
    // their first request at the same time.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

Expected<void, HttpFailure> CurlHttpClient::get(const HttpRequest& request, ResponseSink& sink) {
    initialise_curl_once();
    const std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) return Unexpected<HttpFailure>(HttpFailure{HttpFailureStage::setup, "curl_easy_init failed"});
    CURL* handle = easy.get();

    std::unique_ptr<curl_slist, ListDeleter> header_list;
    for (const auto& [name, value] : request.headers) {
        const std::string line = name + ": " + value;
        curl_slist* extended = curl_slist_append(header_list.get(), line.c_str());
        if (!extended) return Unexpected<HttpFailure>(HttpFailure{HttpFailureStage::setup, "out of memory"});
        // When a list already exists, extended is the same head pointer. Releasing first keeps
        // reset from freeing the list that was just extended.
        static_cast<void>(header_list.release());
        header_list.reset(extended);
    }

    // The callbacks receive this object's address, so it must stay alive until curl_easy_perform
    // returns, which it does here.
    Transfer transfer{.handle = handle, .sink = &sink};
    // libcurl writes a detailed message here on failure, and that message is preferred over the
    // generic text for the result code.
    char error_text[CURL_ERROR_SIZE] = {};
    const RequestOptions& options = request.options;
    curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    // Keeps libcurl from using signals for its timeouts, which matters when transfers run on other
    // threads.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(handle, CURLOPT_USERAGENT, m_user_agent.c_str());
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, header_list.get());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, k_max_redirects);
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR,
                     request.redirects == RedirectSchemes::https_only ? "https" : "http,https");
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, k_connect_seconds);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // Together with a limit of 1 byte per second, this aborts a transfer that stalls for 60
    // seconds.
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, k_stall_seconds);
    if (options.time_limit)
        curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(options.time_limit->count()));
    curl_easy_setopt(handle, CURLOPT_SSL_OPTIONS, k_ssl_options);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, options.accept_invalid_certs ? 0L : 1L);
    // 2 makes libcurl require that the certificate name matches the host, and 0 turns that check
    // off.
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, options.accept_invalid_hostnames ? 0L : 2L);
    if (options.proxy) {
        curl_easy_setopt(handle, CURLOPT_PROXY, options.proxy->c_str());
    } else if (options.no_proxy) {
        curl_easy_setopt(handle, CURLOPT_PROXY, "");  // also ignores the proxy environment variables
    }
    // The proxy's own CONNECT response headers are kept out of on_header, so they cannot be taken
    // as the server's status line or length.
    curl_easy_setopt(handle, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_write);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
#if defined(_WIN32)
    transfer.peer_rules = {.check_certificate = !options.accept_invalid_certs,
                           .check_host_name = !options.accept_invalid_hostnames};
    // On Windows the certificate and host name are also checked by check_peer, using the same two
    // options.
    curl_easy_setopt(handle, CURLOPT_PREREQFUNCTION, check_peer);
    curl_easy_setopt(handle, CURLOPT_PREREQDATA, &transfer);
#endif

    const CURLcode result = curl_easy_perform(handle);
    // A stop the sink asked for counts as success, and the write error it causes in result is
    // ignored.
    if (transfer.stopped) return {};
#if defined(_WIN32)
    // The refusal is checked before result because an aborted prerequisite leaves only libcurl's
    // generic error, while the refusal gives the actual reason.
    if (!transfer.peer_refusal.empty()) {
        return Unexpected<HttpFailure>(HttpFailure{HttpFailureStage::send, "SSL certificate problem: " +
                                                                               transfer.peer_refusal});
    }
#endif
    if (result != CURLE_OK) {
        // A failure after the head reached the sink happened while the body was arriving. Any
        // earlier failure happened while the request was being sent.
        const HttpFailureStage stage = transfer.head_delivered ? HttpFailureStage::body : HttpFailureStage::send;
        return Unexpected<HttpFailure>(
            HttpFailure{stage, error_text[0] != '\0' ? error_text : curl_easy_strerror(result)});
    }
    // When the response has no body, on_write never runs, so the head is delivered here. The
    // return value is not used, and nothing happens if the head was already delivered.
    transfer.deliver_head();  // a response without a body
    return {};
}

}  // namespace quorvel::update
