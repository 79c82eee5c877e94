/*
 * Installs the bridge scripts into the view's content manager, all injected into the top frame at
 * document start: the isolated script goes into the bridge world and each page script into the
 * page's own world. Messages posted from the bridge world to the "quorvel" handler reach
 * on_message. It passes the string, the view's current address and the window label to the setup's
 * on_call. The answer callback it supplies queues the reply on the default main context. deliver
 * runs script in that same world to pass events inward, and on_load_changed reports each committed
 * load.
 */
#include "platform/gtk/page_bridge_host.h"

#include <memory>

#include <nlohmann/json.hpp>

#include "platform/gtk/gobject_ptr.h"

namespace quorvel::gtk {
namespace {

constexpr const char* k_world = "quorvel-bridge";
constexpr const char* k_handler = "quorvel";

// A null world puts the script in the page's own world. The manager takes its own reference, so
// the local one is released at once.
void add_script(WebKitUserContentManager* manager, const std::string& source, const char* world) {
    WebKitUserScript* script =
        world == nullptr
            ? webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr)
            : webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
}

// A reply to one page call; answered at most once, on the main thread.
struct PendingReply {
    // Referenced in on_message so the reply can be given after the signal has returned.
    WebKitScriptMessageReply* reply;
    // Referenced because the reply value must be built as a string in the page's script context.
    JSCContext* context;
    PendingReply(WebKitScriptMessageReply* r, JSCContext* c) : reply(r), context(c) {}
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;
    // Runs when the last shared owner goes, whether that is a copy of the answer callback or a
    // queued Delivery.
    ~PendingReply() {
        webkit_script_message_reply_unref(reply);
        g_object_unref(context);
    }
};

// One per answer, allocated on the heap. It holds its own share of the PendingReply, so the reply
// outlives the answer callback even if on_call drops that callback right after calling it.
struct Delivery {
    std::shared_ptr<PendingReply> pending;
    std::string envelope;
};

// Runs in the default main context. It wraps the envelope as a script string and returns it to the
// page, then removes itself so it runs once.
gboolean send_reply(gpointer data) noexcept {
    auto* delivery = static_cast<Delivery*>(data);
    const GObjectPtr<JSCValue> value(jsc_value_new_string(delivery->pending->context, delivery->envelope.c_str()));
    webkit_script_message_reply_return_value(delivery->pending->reply, value.get());
    return G_SOURCE_REMOVE;
}

// Destroy notify passed to g_main_context_invoke_full, which frees the Delivery once send_reply is
// done with it.
void free_delivery(gpointer data) noexcept { delete static_cast<Delivery*>(data); }

}  // namespace

PageBridgeHost::PageBridgeHost(WebKitWebView* view, std::string window_label, PageBridgeSetup setup)
    : m_view(view),
      m_manager(webkit_web_view_get_user_content_manager(view)),
      m_label(std::move(window_label)),
      m_setup(std::move(setup)) {
    // The message handler is registered in this world too, so only scripts running there can post
    // to it.
    add_script(m_manager, m_setup.isolated_script, k_world);
    for (const std::string& source : m_setup.page_scripts) add_script(m_manager, source, nullptr);
    webkit_user_content_manager_register_script_message_handler_with_reply(m_manager, k_handler, k_world);
    // The signal detail must match the handler name in k_handler. Both handler ids are kept so the
    // destructor can disconnect exactly these handlers.
    m_handler = g_signal_connect(m_manager, "script-message-with-reply-received::quorvel", G_CALLBACK(on_message), this);
    m_load_handler = g_signal_connect(m_view, "load-changed", G_CALLBACK(on_load_changed), this);
}

// The handlers are disconnected and the script handler is unregistered, so no later signal or
// message reaches this object once it is gone.
PageBridgeHost::~PageBridgeHost() {
    g_signal_handler_disconnect(m_view, m_load_handler);
    g_signal_handler_disconnect(m_manager, m_handler);
    webkit_user_content_manager_unregister_script_message_handler_in_world(m_manager, k_handler, k_world);
}

// An empty admits_request callback refuses every request.
bool PageBridgeHost::admits_request(std::string_view url, const std::map<std::string, std::string>& headers) const {
    return m_setup.admits_request && m_setup.admits_request(url, headers);
}

// Returns false without a handler. Otherwise the view's current address is passed along, or an
// empty string when the view has none.
bool PageBridgeHost::receive_request(std::string_view url, std::map<std::string, std::string> headers,
                                     std::string body, std::function<void(std::string)> answer) {
    if (!m_setup.on_request) return false;
    const char* engine_address = webkit_web_view_get_uri(m_view);
    return m_setup.on_request(url, std::move(headers), std::move(body), engine_address != nullptr ? engine_address : "",
                       m_label, std::move(answer));
}

// Both values are JSON-encoded, so any text becomes a valid script string literal: a detail of a"b
// is passed as "a\"b". No callback is given, so the script's result is not read.
void PageBridgeHost::deliver(std::string_view document, const std::string& detail) {
    // The isolated world drops it if the window shows another document by the time it runs.
    const std::string script = "window.__quorvel_deliver(" + nlohmann::json(detail).dump() + ", " +
                               nlohmann::json(document).dump() + ")";
    webkit_web_view_evaluate_javascript(m_view, script.c_str(), static_cast<gssize>(script.size()), k_world, nullptr,
                                        nullptr, nullptr, nullptr);
}

void PageBridgeHost::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) noexcept {
    auto* self = static_cast<PageBridgeHost*>(data);
    // A committed load means the window now shows another document; the callback is optional.
    if (event == WEBKIT_LOAD_COMMITTED && self->m_setup.on_document_replaced) self->m_setup.on_document_replaced(self->m_label);
}

gboolean PageBridgeHost::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer data) noexcept {
    auto* self = static_cast<PageBridgeHost*>(data);
    // Returns FALSE for non-string messages, or when no on_call is set, so the message is not
    // taken as handled.
    if (!jsc_value_is_string(value) || !self->m_setup.on_call) return FALSE;
    const GCharPtr message(jsc_value_to_string(value));
    const char* engine_address = webkit_web_view_get_uri(self->m_view);
    // Shared ownership lets every copy of the answer callback refer to the same reply and context.
    auto pending = std::make_shared<PendingReply>(webkit_script_message_reply_ref(reply),
                                                  JSC_CONTEXT(g_object_ref(jsc_value_get_context(value))));
    self->m_setup.on_call(message.get(), engine_address != nullptr ? engine_address : "", self->m_label,
                          [pending](std::string envelope) {
                              g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, send_reply,
                                                         new Delivery{pending, std::move(envelope)}, free_delivery);
                          });
    // TRUE tells the engine that the reply will come later, through the answer callback.
    return TRUE;
}

}  // namespace quorvel::gtk
