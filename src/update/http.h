#pragma once
#include <chrono>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/expected.h"

namespace quorvel::update {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Request options an update carries; this program sets none of the first four.
struct RequestOptions {
    Headers headers;
    std::optional<std::chrono::milliseconds> time_limit;
    std::optional<std::string> proxy;
    bool no_proxy = false;  // ignore the system's proxy settings
    bool accept_invalid_certs = false;
    bool accept_invalid_hostnames = false;
};

enum class RedirectSchemes { https_only, http_or_https };

struct HttpRequest {
    std::string url;
    Headers headers;  // Accept included; the client adds User-Agent
    RequestOptions options;
    RedirectSchemes redirects = RedirectSchemes::http_or_https;
};

struct ResponseHead {
    int status = 0;
    std::optional<std::string> content_length;  // the raw header value
};

// Receives one response as it arrives. Returning false stops the transfer; that is not a failure.
class ResponseSink {
public:
    virtual ~ResponseSink() = default;
    virtual bool on_head(const ResponseHead& head) = 0;
    virtual bool on_body(std::span<const std::byte> piece) = 0;
};

enum class HttpFailureStage {
    setup,  // the client could not be created
    send,   // no response: connection, name lookup, TLS, time limit
    body,   // the body could not be read to its end
};

struct HttpFailure {
    HttpFailureStage stage = HttpFailureStage::send;
    std::string detail;  // the transport's own words, for logs
};

class HttpClient {
public:
    virtual ~HttpClient() = default;
    // GET, following redirects; a response with any status is a success.
    virtual Expected<void, HttpFailure> get(const HttpRequest& request, ResponseSink& sink) = 0;
};

// "quorvel-updater/{version}": the User-Agent header of every update request, naming the
// version of the program that sends it.
std::string user_agent(std::string_view program_version);

bool has_header(const Headers& headers, std::string_view name);

// The start of the `http` error message for a failure at this stage.
std::string_view failure_text(HttpFailureStage stage);

}  // namespace quorvel::update
