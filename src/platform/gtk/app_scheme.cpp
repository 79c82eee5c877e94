/*
 * Serves the program's own URL scheme inside WebKit. Registration ties on_request to the scheme,
 * with the AppConfig as its data. Each request whose host is exactly k_app_host, with no port, is
 * answered by startpage::serve and written back by finish_with; any other URL is finished with a
 * not-found error.
 */
#include "platform/gtk/app_scheme.h"

#include <libsoup/soup.h>

#include <cstring>

#include "core/address_pattern.h"
#include "platform/gtk/scheme_response.h"
#include "startpage/serve.h"

namespace quorvel::gtk {
namespace {

void finish_with(WebKitURISchemeRequest* request, const startpage::Response& answer) {
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // The Content-Security-Policy header is sent only when the response carries a policy.
    if (answer.content_security_policy) {
        soup_message_headers_append(headers, "Content-Security-Policy", answer.content_security_policy->c_str());
    }
    finish_scheme_request(request, static_cast<guint>(answer.status), answer.content_type.c_str(), answer.body,
                          headers);
}

void on_request(WebKitURISchemeRequest* request, gpointer user_data) noexcept {
    // The config is borrowed through a pointer on every request, so it must outlive the scheme's
    // registration.
    const auto& config = *static_cast<const AppConfig*>(user_data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    UrlParts parts;
    // Only one origin is the program's own; any other host of the scheme is refused.
    if (!split_url(uri, parts) || parts.host != k_app_host || !parts.port.empty()) {
        // The request is finished with a GError and no body, and the error is freed afterwards.
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "unknown app-local host");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    finish_with(request, startpage::serve(uri, *config.assets, config.content_security_policy));
}

}  // namespace

void register_app_scheme(WebKitWebContext* context, const AppConfig& config) {
    // const_cast only fits the gpointer slot; on_request reads the config as const.
    webkit_web_context_register_uri_scheme(context, k_app_scheme, on_request, const_cast<AppConfig*>(&config),
                                           nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context),
                                                           k_app_scheme);
}

}  // namespace quorvel::gtk
