// The reference point of the start-up benchmark: the smallest WebKitGTK program
// that shows the client's start page. It serves the very same bytes and headers
// (startpage::serve over the compiled-in table, with the client's policy) from
// the same secure custom scheme at the same address, in a 1280x860 window.
//
// Compared with quorvel-cloud it leaves out, on purpose:
//   - the web process sandbox (webkit_web_context_set_sandbox_enabled): off, the 4.1 default;
//   - its own WebKitWebContext over a WebsiteDataManager with the program's data and
//     cache directories: this uses the default web context;
//   - g_set_prgname / g_set_application_name and clearing the inspector/sandbox variables;
//   - the application configuration (built on an 8 MiB-stack thread) and the service registry;
//   - the window's CSS provider (background colour), its PNG icon, its minimum-size hints,
//     the web view's background colour and explicit WebKitSettings;
//   - the navigation (decide-policy) handler and the host check of the scheme handler.
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include "shell/app_config.h"
#include "shell/build_settings.h"
#include "startpage/serve.h"

namespace {

void on_request(WebKitURISchemeRequest* request, gpointer policy_data) noexcept {
    const auto& policy = *static_cast<const std::optional<std::string>*>(policy_data);
    const auto answer = quorvel::startpage::serve(webkit_uri_scheme_request_get_uri(request),
                                                  quorvel::startpage::embedded_start_page(), policy);
    GBytes* bytes = g_bytes_new(answer.body.data(), answer.body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(answer.body.size()));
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

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    static const std::optional<std::string> policy =
        quorvel::content_security_policy_for(quorvel::k_build_settings.cloud_host);

    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, "quorvel", on_request,
                                           const_cast<std::optional<std::string>*>(&policy), nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context),
                                                           "quorvel");

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Quorvel Cloud");
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 860);
    GtkWidget* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "quorvel://localhost/index.html");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
