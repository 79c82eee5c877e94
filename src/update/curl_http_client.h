#pragma once
#include <string>
#include <utility>

#include "update/http.h"

namespace quorvel::update {

// HttpClient over libcurl: TLS verified against the system's store, proxies
// from the environment, redirects followed (at most 10), a connect time limit
// and a stall limit but no overall time limit unless the request sets one.
class CurlHttpClient final : public HttpClient {
public:
    explicit CurlHttpClient(std::string user_agent) : m_user_agent(std::move(user_agent)) {}
    Expected<void, HttpFailure> get(const HttpRequest& request, ResponseSink& sink) override;

private:
    std::string m_user_agent;
};

}  // namespace quorvel::update
