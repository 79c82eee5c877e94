#pragma once
#include <windows.h>

#include <WebView2.h>

#include <string>

#include "core/error.h"

namespace quorvel::win32 {

// The web view's loader library, WebView2Loader.dll, loaded from the program's own folder and
// nowhere else: a copy in the working folder or on PATH is never picked up.
class WebView2Loader {
public:
    static Result<WebView2Loader> load();
    WebView2Loader(WebView2Loader&& other) noexcept;
    WebView2Loader& operator=(WebView2Loader&&) = delete;
    ~WebView2Loader();

    // The installed runtime's version as the loader finds it (machine, per-user or fixed installs);
    // an empty text when there is none; an error when the loader cannot tell.
    Result<std::string> runtime_version() const;

    decltype(&::CreateCoreWebView2EnvironmentWithOptions) create_environment = nullptr;

private:
    WebView2Loader() = default;
    HMODULE m_module = nullptr;
    decltype(&::GetAvailableCoreWebView2BrowserVersionString) m_runtime_version = nullptr;
};

// An HRESULT as an error whose message is `what`, ": " and the system's text for it.
Error com_error(const std::string& what, HRESULT result);

}  // namespace quorvel::win32
