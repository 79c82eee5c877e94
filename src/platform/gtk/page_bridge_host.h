#pragma once
#include <webkit2/webkit2.h>

#include "shell/window.h"

namespace quorvel::gtk {

// Puts the page-bridge scripts into a web view's content manager and carries
// calls from the program's isolated world to native code and back.
class PageBridgeHost {
public:
    PageBridgeHost(WebKitWebView* view, std::string window_label, PageBridgeSetup setup);
    ~PageBridgeHost();

    bool admits_request(std::string_view url, const std::map<std::string, std::string>& headers) const;
    bool receive_request(std::string_view url, std::map<std::string, std::string> headers, std::string body,
                         std::function<void(std::string)> answer);
    // Hands an event to the isolated world of the current page, which passes it to the page.
    void deliver(std::string_view document, const std::string& detail);
    PageBridgeHost(const PageBridgeHost&) = delete;
    PageBridgeHost& operator=(const PageBridgeHost&) = delete;

private:
    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) noexcept;
    static gboolean on_message(WebKitUserContentManager* manager, JSCValue* value, WebKitScriptMessageReply* reply,
                               gpointer self) noexcept;

    WebKitWebView* m_view;
    WebKitUserContentManager* m_manager;
    std::string m_label;
    PageBridgeSetup m_setup;
    gulong m_handler = 0;
    gulong m_load_handler = 0;
};

}  // namespace quorvel::gtk
