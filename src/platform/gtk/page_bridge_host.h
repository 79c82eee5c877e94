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
    PageBridgeHost(const PageBridgeHost&) = delete;
    PageBridgeHost& operator=(const PageBridgeHost&) = delete;

private:
    static gboolean on_message(WebKitUserContentManager* manager, JSCValue* value, WebKitScriptMessageReply* reply,
                               gpointer self) noexcept;

    WebKitWebView* m_view;
    WebKitUserContentManager* m_manager;
    std::string m_label;
    PageBridgeSetup m_setup;
    gulong m_handler = 0;
};

}  // namespace quorvel::gtk
