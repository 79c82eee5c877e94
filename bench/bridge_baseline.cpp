// The reference points of bench/bridge: the bare WebKitGTK transports that the client's
// page bridge is built on, with nothing of the bridge around them.
//
//   bridge_baseline message   [--calls 5000] [--runs 7] [--warmup 1] [--sandbox 0|1]
//   bridge_baseline relay     [--calls 5000] [--runs 7] [--warmup 1] [--sandbox 0|1]
//   bridge_baseline transport [--bytes 67108864] [--runs 5] [--warmup 1] [--sandbox 0|1]
//
// message:   a script-message handler with reply, registered for the page's own (default)
//            world, answering at once. The page awaits `calls` postMessage calls one after
//            another, each a small JSON text like the client's, per run.
// relay:     the same calls carried as the client's bridge carries them, with nothing else: the
//            page world hands each call to an isolated world as a DOM event, the isolated world
//            posts it to a handler with reply registered for that world, and hands the answer
//            back as another DOM event, which the page parses and matches to its call by id.
// transport: a script in an isolated world POSTs a body of `bytes` bytes with fetch to a
//            custom scheme whose handler reads the whole body into one buffer (as the
//            client's does) and answers with a small JSON text.
//
// The page is served from the secure, CORS-enabled custom scheme bench://localhost in a
// 1280x860 window of the default web context, its web process sandboxed with --sandbox 1 (as
// the client's is) and not otherwise. Each run's rate (calls/s or MB/s, 10^6 bytes)
// is measured in the page with performance.now(); the page POSTs them to bench://localhost/done
// and the program prints {"page": that JSON, "hwm_before", "hwm_after"} on standard output, then
// quits. In transport mode hwm_before is this process's peak resident size, reset through
// /proc/self/clear_refs once the page is loaded, and hwm_after its peak after the last body:
// what the engine and one read of the body cost the UI process (-1 in message mode).
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

namespace {

struct Options {
    std::string mode;
    long calls = 5000;
    long bytes = 64L << 20;
    long runs = 7;
    long warmup = 1;
    long sandbox = 0;
};

Options g_options;

void answer(WebKitURISchemeRequest* request, const std::string& body, const char* type) {
    GBytes* bytes = g_bytes_new(body.data(), body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
    g_object_unref(stream);
    webkit_uri_scheme_response_set_content_type(response, type);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

// The whole body in one buffer, sized by Content-Length when given: what the client's handler does.
std::string read_body(WebKitURISchemeRequest* request) {
    std::string body;
    GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
    if (stream == nullptr) return body;
    const char* length =
        soup_message_headers_get_one(webkit_uri_scheme_request_get_http_headers(request), "Content-Length");
    if (length != nullptr) body.reserve(std::strtoull(length, nullptr, 10));
    static char chunk[1 << 16];
    while (true) {
        const gssize read = g_input_stream_read(stream, chunk, sizeof chunk, nullptr, nullptr);
        if (read <= 0) break;
        body.append(chunk, static_cast<std::size_t>(read));
    }
    g_object_unref(stream);  // ours, and it holds the engine's copy of the body
    return body;
}

// Awaits `call()` `calls` times per run and reports the rates of the counted runs.
std::string call_loop() {
    const std::string calls = std::to_string(g_options.calls);
    return "  const rates = [];"
           "  for (let run = 0; run < " + std::to_string(g_options.warmup + g_options.runs) + "; run++) {"
           "    const start = performance.now();"
           "    for (let i = 0; i < " + calls + "; i++) await call();"
           "    const rate = " + calls + " / ((performance.now() - start) / 1000);"
           "    if (run >= " + std::to_string(g_options.warmup) + ") rates.push(rate);"
           "  }"
           "  await fetch('bench://localhost/done', { method: 'POST', body: JSON.stringify({ mode: '" + g_options.mode +
           "', unit: 'calls/s', calls: " + calls + ", rates: rates }) });";
}

std::string page() {
    // In message and relay modes the loop runs here, in the page's world; in transport mode the page is
    // empty and the loop is the isolated world's user script (transport_script).
    std::string html = "<!DOCTYPE html><html><head><meta charset='utf-8'><title>bridge baseline</title></head><body>";
    if (g_options.mode == "message") {
        html += "<script>(async function () {"
                "  const handler = window.webkit.messageHandlers.bench;"
                "  const message = JSON.stringify({ cmd: 'plugin:notification|is_permission_granted', callback: 1, error: 2, payload: {} });"
                "  function call() { return handler.postMessage(message); }" +
                call_loop() + "})();</script>";
    } else if (g_options.mode == "relay") {
        html += "<script>(async function () {"
                "  const pending = new Map();"
                "  let next = 1;"
                "  document.addEventListener('bench:reply', function (event) {"
                "    const reply = JSON.parse(event.detail);"
                "    const resolve = pending.get(reply.id);"
                "    pending.delete(reply.id);"
                "    resolve(reply.value);"
                "  });"
                "  function call() {"
                "    return new Promise(function (resolve) {"
                "      const id = next++;"
                "      pending.set(id, resolve);"
                "      const detail = JSON.stringify({ id: id, cmd: 'plugin:notification|is_permission_granted', args: {} });"
                "      document.dispatchEvent(new CustomEvent('bench:call', { detail: detail }));"
                "    });"
                "  }" +
                call_loop() + "})();</script>";
    }
    return html + "</body></html>";
}

// The isolated world's half of relay mode.
const char* const k_relay_script =
    "(function () {"
    "  const handler = window.webkit.messageHandlers.bench;"
    "  function deliver(reply) { document.dispatchEvent(new CustomEvent('bench:reply', { detail: reply })); }"
    "  document.addEventListener('bench:call', function (event) { handler.postMessage(event.detail).then(deliver); });"
    "})();";

std::string transport_script() {
    return "(async function () {"
           "  const bytes = new Uint8Array(" + std::to_string(g_options.bytes) + ");"
           "  for (let i = 0; i < bytes.length; i += 4096) bytes[i] = i & 255;"
           "  const rates = [];"
           "  await fetch('bench://localhost/mark', { method: 'POST', cache: 'no-store' });"
           "  for (let run = 0; run < " + std::to_string(g_options.warmup + g_options.runs) + "; run++) {"
           "    const start = performance.now();"
           "    const response = await fetch('bench://localhost/ipc', { method: 'POST', body: bytes, cache: 'no-store',"
           "                                  headers: { 'Content-Type': 'application/octet-stream' } });"
           "    const text = await response.text();"
           "    const seconds = (performance.now() - start) / 1000;"
           "    if (JSON.parse(text).received !== bytes.length) throw new Error('short body: ' + text);"
           "    if (run >= " + std::to_string(g_options.warmup) + ") rates.push(bytes.length / 1e6 / seconds);"
           "  }"
           "  await fetch('bench://localhost/done', { method: 'POST', body: JSON.stringify({ mode: 'transport', unit: 'MB/s', bytes: bytes.length, rates: rates }) });"
           "})().catch(function (error) {"
           "  fetch('bench://localhost/done', { method: 'POST', body: JSON.stringify({ error: String(error) }) });"
           "});";
}

// This process's resident size and its peak (VmRSS, VmHWM) in bytes.
std::pair<long, long> resident() {
    long rss = 0;
    long hwm = 0;
    if (FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, status) != nullptr) {
            if (std::strncmp(line, "VmRSS:", 6) == 0) rss = std::strtol(line + 6, nullptr, 10) * 1024;
            if (std::strncmp(line, "VmHWM:", 6) == 0) hwm = std::strtol(line + 6, nullptr, 10) * 1024;
        }
        std::fclose(status);
    }
    return {rss, hwm};
}

long g_hwm_before = -1;

gboolean quit(gpointer) noexcept {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
}

void on_request(WebKitURISchemeRequest* request, gpointer) noexcept {
    const std::string path = webkit_uri_scheme_request_get_path(request);
    if (path == "/ipc") {
        const std::string body = read_body(request);
        answer(request, "{\"received\":" + std::to_string(body.size()) + "}", "application/json");
    } else if (path == "/mark") {
        // Before the first body: the peak resident size starts again from here.
        if (FILE* clear = std::fopen("/proc/self/clear_refs", "w")) {
            std::fputs("5", clear);
            std::fclose(clear);
        }
        g_hwm_before = resident().second;
        answer(request, "{}", "application/json");
    } else if (path == "/done") {
        const std::string body = read_body(request);
        const long hwm_after = resident().second;
        std::printf("{\"page\":%s,\"hwm_before\":%ld,\"hwm_after\":%ld}\n", body.c_str(), g_hwm_before, hwm_after);
        std::fflush(stdout);
        answer(request, "{}", "application/json");
        g_timeout_add(50, quit, nullptr);
    } else {
        answer(request, page(), "text/html; charset=utf-8");
    }
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) noexcept {
    // Relay calls are matched to their answers by id: the message starts with {"id":<id>,.
    long id = 1;
    if (g_options.mode == "relay") {
        char* text = jsc_value_to_string(value);
        id = std::strtol(text + std::strlen("{\"id\":"), nullptr, 10);
        g_free(text);
    }
    const std::string answer = "{\"id\":" + std::to_string(id) + ",\"ok\":true,\"value\":true}";
    JSCValue* result = jsc_value_new_string(jsc_value_get_context(value), answer.c_str());
    webkit_script_message_reply_return_value(reply, result);
    g_object_unref(result);
    return TRUE;
}

bool parse(int argc, char** argv) {
    if (argc < 2) return false;
    g_options.mode = argv[1];
    if (g_options.mode != "message" && g_options.mode != "relay" && g_options.mode != "transport") return false;
    for (int i = 2; i + 1 < argc; i += 2) {
        const long value = std::strtol(argv[i + 1], nullptr, 10);
        if (std::strcmp(argv[i], "--calls") == 0) g_options.calls = value;
        else if (std::strcmp(argv[i], "--bytes") == 0) g_options.bytes = value;
        else if (std::strcmp(argv[i], "--runs") == 0) g_options.runs = value;
        else if (std::strcmp(argv[i], "--warmup") == 0) g_options.warmup = value;
        else if (std::strcmp(argv[i], "--sandbox") == 0) g_options.sandbox = value;
        else return false;
    }
    return (argc % 2) == 0 && g_options.calls > 0 && g_options.bytes > 0 && g_options.runs > 0 && g_options.warmup >= 0;
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    if (!parse(argc, argv)) {
        std::fprintf(stderr,
                     "usage: bridge_baseline message|relay [--calls N] [--runs N] [--warmup N] [--sandbox 0|1]\n"
                     "       bridge_baseline transport [--bytes N] [--runs N] [--warmup N] [--sandbox 0|1]\n");
        return 2;
    }
    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_set_sandbox_enabled(context, g_options.sandbox != 0);
    webkit_web_context_register_uri_scheme(context, "bench", on_request, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "bench");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "bench");

    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    if (g_options.mode == "message") {
        webkit_user_content_manager_register_script_message_handler_with_reply(manager, "bench", nullptr);
        g_signal_connect(manager, "script-message-with-reply-received::bench", G_CALLBACK(on_message), nullptr);
    } else if (g_options.mode == "relay") {
        webkit_user_content_manager_register_script_message_handler_with_reply(manager, "bench", "bench-isolated");
        g_signal_connect(manager, "script-message-with-reply-received::bench", G_CALLBACK(on_message), nullptr);
        WebKitUserScript* script = webkit_user_script_new_for_world(
            k_relay_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
            "bench-isolated", nullptr, nullptr);
        webkit_user_content_manager_add_script(manager, script);
        webkit_user_script_unref(script);
    } else {
        const std::string source = transport_script();
        WebKitUserScript* script = webkit_user_script_new_for_world(
            source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END,
            "bench-isolated", nullptr, nullptr);
        webkit_user_content_manager_add_script(manager, script);
        webkit_user_script_unref(script);
    }

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "bridge baseline");
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 860);
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", manager, nullptr));
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bench://localhost/");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
