#pragma once
#include "update/http.h"

namespace quorvel::update {

// HttpClient over WinHTTP: TLS verified by the system, the system's proxy settings, redirects
// followed (at most 10; never from https to http when the request says so), a connect time limit
// and a stall limit but no overall time limit unless the request sets one.
class WinHttpClient final : public HttpClient {
public:
    Expected<void, HttpFailure> get(const HttpRequest& request, ResponseSink& sink) override;
};

}  // namespace quorvel::update
