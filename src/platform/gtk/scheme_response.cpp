/*
 * Wraps a copy of the body in a memory stream with its exact length, then finishes the scheme
 * request with the given status, content type and headers.
 */
#include "platform/gtk/scheme_response.h"

#include "platform/gtk/gobject_ptr.h"

namespace quorvel::gtk {

void finish_scheme_request(WebKitURISchemeRequest* request, guint status, const char* content_type,
                           std::string_view body, SoupMessageHeaders* headers) {
    // The bytes are a copy, so the caller's body need not outlive this call; the stream keeps its
    // own reference to them.
    GBytes* bytes = g_bytes_new(body.data(), body.size());
    const GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
    g_bytes_unref(bytes);
    const GObjectPtr<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(body.size())));
    webkit_uri_scheme_response_set_status(response.get(), status, nullptr);
    webkit_uri_scheme_response_set_content_type(response.get(), content_type);
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace quorvel::gtk
