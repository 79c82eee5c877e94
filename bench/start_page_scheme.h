#pragma once
// Serves the client's start page on quorvel://localhost for the benchmark programs:
// the same bytes, content types and policy header as the client's scheme handler.
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <optional>
#include <string>

#include "shell/app_config.h"
#include "shell/build_settings.h"
#include "startpage/serve.h"

namespace quorvel::bench {

inline void answer_start_page_request(WebKitURISchemeRequest* request, gpointer) noexcept {
    static const std::optional<std::string> policy = content_security_policy_for(k_build_settings.cloud_host);
    const auto answer =
        startpage::serve(webkit_uri_scheme_request_get_uri(request), startpage::embedded_start_page(), policy);
    GBytes* bytes = g_bytes_new(answer.body.data(), answer.body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(answer.body.size()));
    g_object_unref(stream);
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), nullptr);
    webkit_uri_scheme_response_set_content_type(response, answer.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    if (answer.content_security_policy) {
        soup_message_headers_append(headers, "Content-Security-Policy", answer.content_security_policy->c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

// Registers the scheme, as secure like the client's, on `context`.
inline void register_start_page_scheme(WebKitWebContext* context) {
    webkit_web_context_register_uri_scheme(context, "quorvel", answer_start_page_request, nullptr, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "quorvel");
}

inline constexpr const char* k_start_page_address = "quorvel://localhost/index.html";

}  // namespace quorvel::bench
