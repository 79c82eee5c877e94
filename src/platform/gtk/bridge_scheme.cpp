#include "platform/gtk/bridge_scheme.h"

#include <libsoup/soup.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>

#include "bridge/page_bridge.h"
#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/gtk_window.h"
#include "platform/gtk/scheme_response.h"

namespace quorvel::gtk {
namespace {

void finish(WebKitURISchemeRequest* request, guint status, const std::string& body) {
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // The handler has already run when the engine checks this: the gate protects, not CORS.
    const char* origin = soup_message_headers_get_one(webkit_uri_scheme_request_get_http_headers(request), "Origin");
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", origin != nullptr ? origin : "*");
    soup_message_headers_append(headers, "Access-Control-Allow-Headers", "*");
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    finish_scheme_request(request, status, "application/json", body, headers);
}

std::map<std::string, std::string> headers_of(WebKitURISchemeRequest* request) {
    std::map<std::string, std::string> headers;
    SoupMessageHeadersIter iter;
    const char* name = nullptr;
    const char* value = nullptr;
    soup_message_headers_iter_init(&iter, webkit_uri_scheme_request_get_http_headers(request));
    while (soup_message_headers_iter_next(&iter, &name, &value)) {
        std::string key = name;
        for (char& c : key) c = static_cast<char>(g_ascii_tolower(c));
        headers[key] = value;
    }
    return headers;
}

// The body in one buffer, read only once the request's head was judged, and never past the
// length it declared or the cap: a request that sends more is refused. The stream is ours,
// and holds the engine's copy of the body until it goes.
bool read_body(WebKitURISchemeRequest* request, const std::map<std::string, std::string>& headers, std::string& body) {
    const GObjectPtr<GInputStream> owned(webkit_uri_scheme_request_get_http_body(request));
    GInputStream* stream = owned.get();
    if (stream == nullptr) return true;
    const std::size_t limit = bridge_body_limit(headers);
    // Read straight into the body, one byte more than may come, to tell a body that ends at
    // the limit from a longer one.
    body.resize(limit + 1);
    std::size_t filled = 0;
    while (true) {
        const gssize read = g_input_stream_read(stream, body.data() + filled, body.size() - filled, nullptr, nullptr);
        if (read < 0) return false;
        if (read == 0) break;
        filled += static_cast<std::size_t>(read);
        if (filled > limit) return false;
    }
    body.resize(filled);
    return true;
}

using RequestRef = std::shared_ptr<WebKitURISchemeRequest>;

struct Answer {
    RequestRef request;
    std::string envelope;
};

gboolean deliver(gpointer data) noexcept {
    auto* answer = static_cast<Answer*>(data);
    finish(answer->request.get(), 200, answer->envelope);
    return G_SOURCE_REMOVE;
}

void free_answer(gpointer data) noexcept { delete static_cast<Answer*>(data); }

void on_request(WebKitURISchemeRequest* request, gpointer data) noexcept {
    const auto& find_window = *static_cast<FindWindowByView*>(data);
    GtkWebWindow* window = find_window(webkit_uri_scheme_request_get_web_view(request));
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    if (window == nullptr || method == nullptr || std::string_view(method) != "POST") {
        finish(request, 404, "{}");
        return;
    }
    auto headers = headers_of(request);
    const char* url = webkit_uri_scheme_request_get_uri(request);
    // Any frame may send a request here: its key and its declared length are judged before a
    // byte of its body is touched, and a request that fails is refused unread.
    if (url == nullptr || !window->admits_request(url, headers)) {
        finish(request, 403, "{}");
        return;
    }
    std::string body;
    if (!read_body(request, headers, body)) {
        finish(request, 400, "{}");
        return;
    }
    const RequestRef keep(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)), g_object_unref);
    const bool accepted = window->receive_request(
        url, std::move(headers), std::move(body), [keep](std::string envelope) {
            g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, deliver, new Answer{keep, std::move(envelope)},
                                       free_answer);
        });
    // A dropped call gets no answer, but its request is not left open.
    if (!accepted) finish(request, 403, "{}");
}

}  // namespace

void register_bridge_scheme(WebKitWebContext* context, FindWindowByView* find_window) {
    webkit_web_context_register_uri_scheme(context, k_bridge_scheme, on_request, find_window, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, k_bridge_scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, k_bridge_scheme);
}

}  // namespace quorvel::gtk
