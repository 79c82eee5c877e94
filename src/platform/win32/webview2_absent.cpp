// The release engine of a build made without the WebView2 SDK: it detects the runtime as the
// real one does, and then has nothing to show it with.
#include "platform/win32/web_view.h"
#include "platform/win32/webview2_runtime.h"

namespace quorvel::win32 {
namespace {

class AbsentEngine final : public WebViewEngine {
public:
    Result<void> ensure_available(std::string_view product_name) override {
        if (auto runtime = require_webview2_runtime(product_name); !runtime) return runtime;
        return fail(ErrorKind::platform, "this build has no WebView2 support (built without QUORVEL_WEBVIEW2_SDK)");
    }
    Result<std::unique_ptr<WebView>> create(HWND, WebViewSetup) override {
        return fail(ErrorKind::platform, "this build has no WebView2 support");
    }
};

}  // namespace

std::unique_ptr<WebViewEngine> make_web_view_engine() { return std::make_unique<AbsentEngine>(); }

}  // namespace quorvel::win32
